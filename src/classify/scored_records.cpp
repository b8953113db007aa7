#include "classify/scored_records.h"

#include <algorithm>
#include <new>

#include "classify/distance.h"
#include "state/fit_state.h"

namespace {


// Sums are taken a group of rows at a time, one vector of sums per
// `lanes` rows: eight vectors, few enough to stay in registers.  Processors
// with 256-bit vectors take a block in one group of four-lane vectors, the
// others (128-bit vectors) in two groups of two-lane ones.
typedef double narrow_t __attribute__((vector_size(16)));
typedef double wide_t __attribute__((vector_size(32)));
constexpr int group_vectors = 8;

template <typename V>
constexpr int lanes_of() { return (int)(sizeof(V) / sizeof(double)); }

template <typename V>
inline __attribute__((always_inline)) void splat(V &v, double x)
{
    for (int l = 0; l < lanes_of<V>(); l++) v[l] = x;
}

// True when every lane of every vector of sums is above the bound.
template <typename V>
inline __attribute__((always_inline)) bool all_past(const V *s, const V &bound)
{
    auto m = s[0] > bound;
#pragma GCC unroll 8
    for (int v = 1; v < group_vectors; v++) m &= s[v] > bound;
#if defined(__clang__) || __GNUC__ >= 12
    if constexpr (lanes_of<V>() == 4) {
        m &= __builtin_shufflevector(m, m, 2, 3, 0, 1);
        m &= __builtin_shufflevector(m, m, 1, 0, 3, 2);
        return m[0] != 0;
    }
#endif
    bool all = true;
    for (int l = 0; l < lanes_of<V>(); l++) all = all && m[l] != 0;
    return all;
}

// The sums of one group of rows, checking every `check_every` variables
// whether all of them are already past the bound (true then, sums unset).
// Leaving out the product with weights of exactly 1 changes no bit (x * 1.0
// is x), but where the compiler fuses a product into the sum that follows
// it, the fused d * d + s would differ from f_euclidean's 1.0 * (d * d) + s:
// there every term keeps its product.
template <typename V, bool unit>
inline __attribute__((always_inline)) bool group_sums(const double *column, int width, const double *probe,
                                                      const double *weight, bool bounded, double bound, double *sums)
{
#ifdef __FP_FAST_FMA
    constexpr bool drop_weight = false;
#else
    constexpr bool drop_weight = unit;
#endif
    constexpr int lanes = lanes_of<V>(), check_every = 8;
    V b, s[group_vectors];
    splat(b, bound);
#pragma GCC unroll 8
    for (int v = 0; v < group_vectors; v++) splat(s[v], 0.0);
    for (int u = 0; u < width; u++, column += ScoredRecords::rows_per_block) {
        V t, w;
        splat(t, probe[u]);
        splat(w, weight[u]);
#pragma GCC unroll 8
        for (int v = 0; v < group_vectors; v++) {
            V a;
            __builtin_memcpy(&a, column + v * lanes, sizeof a);
            if (drop_weight) {
                const V d = a - t;
                const V q = d * d;
                s[v] += q;
            } else {
                add_weighted_square(s[v], w, a, t);
            }
        }
        if (bounded && u % check_every == check_every - 1 && all_past(s, b)) return true;
    }
    if (bounded && all_past(s, b)) return true;
#pragma GCC unroll 8
    for (int v = 0; v < group_vectors; v++) __builtin_memcpy(sums + v * lanes, &s[v], sizeof s[v]);
    return false;
}

// A block is passed over only when all its groups are past; an open block
// needs the sums of every row, so a group that was past is summed again.
template <typename V, bool unit>
inline __attribute__((always_inline)) bool block_sums(const double *block, int width, const double *probe,
                                                      const double *weight, bool bounded, double bound, double *sums)
{
    constexpr int rows = group_vectors * lanes_of<V>(), groups = ScoredRecords::rows_per_block / rows;
    static_assert(groups * rows == ScoredRecords::rows_per_block, "a block is whole groups");
    bool past[groups], all = true;
    for (int g = 0; g < groups; g++) {
        past[g] = group_sums<V, unit>(block + g * rows, width, probe, weight, bounded, bound, sums + g * rows);
        all = all && past[g];
    }
    if (all) return true;
    for (int g = 0; g < groups; g++)
        if (past[g]) group_sums<V, unit>(block + g * rows, width, probe, weight, false, bound, sums + g * rows);
    return false;
}

template <typename V>
inline __attribute__((always_inline)) size_t first_open(const double *blocks, size_t first, size_t last, int width,
                                                        const double *probe, const double *weight, bool unit,
                                                        bool bounded, double bound, double *sums)
{
    const size_t step = (size_t)width * ScoredRecords::rows_per_block;
    for (size_t b = first; b < last; b++) {
        const double *block = blocks + b * step;
        const bool past = unit ? block_sums<V, true>(block, width, probe, weight, bounded, bound, sums)
                               : block_sums<V, false>(block, width, probe, weight, bounded, bound, sums);
        if (!past) return b;
    }
    return last;
}

size_t first_open_narrow(const double *blocks, size_t first, size_t last, int width, const double *probe,
                         const double *weight, bool unit, bool bounded, double bound, double *sums)
{
    return first_open<narrow_t>(blocks, first, last, width, probe, weight, unit, bounded, bound, sums);
}

// Wider vectors where the processor has them; the operations, and so the
// sums, are those of the narrow path (no fused product-sums either).
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ZELMOR_WIDE_VECTORS 1
__attribute__((target("avx2"))) size_t first_open_wide(const double *blocks, size_t first, size_t last, int width,
                                                        const double *probe, const double *weight, bool unit,
                                                        bool bounded, double bound, double *sums)
{
    return first_open<wide_t>(blocks, first, last, width, probe, weight, unit, bounded, bound, sums);
}
#endif

}  // namespace

bool ScoredRecords::prepare(const Matrix *train, const Matrix *test_set, const double *C, int p, const double *phi,
                            const int *counts, const int *offsets, double *const *knot_ptrs)
{
    const size_t n = (size_t)std::max(p, 0) + 1;
    variable.reset(new (std::nothrow) int[n]);
    weight.reset(new (std::nothrow) double[n]);
    if (!variable || !weight) return false;
    width = 0;
    unit_weights = true;
    for (int v = 0; v < p; v++) {
        if (C[v] == 0.0) continue;
        if (!(C[v] > 0.0)) return false;
        if (phi != nullptr && increase[v] == VAR_NUMERIC)
            for (int q = 1; q < counts[v]; q++)
                if (!(knot_ptrs[v][q] >= knot_ptrs[v][q - 1])) return false;
        variable[width] = v;
        weight[width] = C[v];
        unit_weights = unit_weights && C[v] == 1.0;
        width++;
    }
    auto score = [&](const Matrix *M, uint32_t r, int u) {
        return score_of_value(row_of(M, r)[1 + variable[u]], variable[u], phi, counts, offsets, knot_ptrs, increase);
    };
    block_count = ((size_t)train->nrow + rows_per_block - 1) / rows_per_block;
    const size_t room = block_count * rows_per_block * width;
    training.reset(new (std::nothrow) double[std::max<size_t>(room, 1)]);
    test.reset(new (std::nothrow) double[std::max<size_t>((size_t)test_set->nrow * width, 1)]);
    klass.reset(new (std::nothrow) int32_t[std::max<size_t>(train->nrow, 1)]);
    if (!training || !test || !klass) return false;
    for (uint32_t r = 0; r < train->nrow; r++) klass[r] = whole_part_or(row_of(train, r)[0], -1);
    double *blocks = training.get();
    // the rows past the last record pad its block: zero, as sums start
    for (uint32_t r = train->nrow; r < block_count * rows_per_block; r++)
        for (int u = 0; u < width; u++) blocks[((r / rows_per_block) * width + u) * rows_per_block + r % rows_per_block] = 0.0;
    for (uint32_t r = 0; r < train->nrow; r++)
        for (int u = 0; u < width; u++)
            blocks[((r / rows_per_block) * width + u) * rows_per_block + r % rows_per_block] = score(train, r, u);
    const bool same = test_set == train;
    for (uint32_t r = 0; r < test_set->nrow; r++)
        for (int u = 0; u < width; u++)
            test[(size_t)r * width + u] = same ? training_score(r, u) : score(test_set, r, u);
    return true;
}

double ScoredRecords::pair_distance(int row, const double *probe, double cutoff) const
{
    double sum = 0.0;
    for (int u = 0; u < width; u++) {
        sum += weighted_square(weight[u], training_score((size_t)row, u), probe[u]);
        if (cutoff > 0.0 && sum > cutoff) return -1.0;
    }
    return sum;
}

size_t ScoredRecords::first_open_block(size_t first, size_t last, const double *probe, bool bounded, double bound,
                                       double *sums) const
{
#ifdef ZELMOR_WIDE_VECTORS
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return first_open_wide(training.get(), first, last, width, probe, weight.get(), unit_weights, bounded, bound,
                               sums);
#endif
    return first_open_narrow(training.get(), first, last, width, probe, weight.get(), unit_weights, bounded, bound,
                             sums);
}
