/*
 * Copies blocks that the table cache holds with strides of their own into packed row-major vectors
 * owned by the caller. Only the W blocks are tested for being kept; margins are read without a
 * test here.
 */
#include "scoring/kept_blocks.h"

#include <algorithm>

#include "state/fit_state.h"
#include "scoring/table_cache.h"

bool kept_w_block(int a, int b, const int *cats, std::vector<double> &out)
{
    // W is symmetric and is looked up with the smaller index first: for a = 5, b = 2 block (2, 5)
    // is read with its subscripts swapped.
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (!cached_w_block_valid(lo, hi)) return false;
    const CachedBlock block = cached_w_block(lo, hi);
    const int qa = cats[a], qb = cats[b];
    out.resize((size_t)qa * qb);
    for (int x = 0; x < qa; x++)
        for (int y = 0; y < qb; y++)
            out[(size_t)x * qb + y] = a <= b ? block.data[(size_t)x * block.stride + y]
                                             : block.data[(size_t)y * block.stride + x];
    return true;
}

bool kept_own_block(int j, const int *cats, const int *types, int classes, std::vector<double> &out)
{
    if (types[j] == VAR_NUMERIC) return kept_w_block(j, j, cats, out);
    const int q = cats[j];
    // A row has one category of a variable, so products of two different categories stay zero.
    out.assign((size_t)q * q, 0.0);
    const CachedBlock margins = cached_margins(j);
    for (int x = 0; x < q; x++) out[(size_t)x * q + x] = margins.data[(size_t)classes * margins.stride + x];
    return true;
}

void kept_class_margins(int j, const int *cats, int classes, std::vector<double> &out)
{
    const int q = cats[j];
    const CachedBlock margins = cached_margins(j);
    out.resize((size_t)classes * q);
    for (int k = 0; k < classes; k++)
        std::copy_n(margins.data + (size_t)k * margins.stride, q, out.data() + (size_t)k * q);
}
