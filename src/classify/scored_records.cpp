#include "classify/scored_records.h"

#include <algorithm>
#include <new>

#include "classify/distance.h"
#include "state/fit_state.h"
#include "support/threads.h"

namespace {


// Sums are taken a group of rows at a time, one vector of sums per
// `lanes` rows: eight vectors, few enough to stay in registers, or the four
// of a whole block.  Processors with 512-bit vectors take a block in one
// group of four eight-lane vectors, those with 256-bit ones in one group of
// eight four-lane vectors, the others (128-bit vectors) in two groups of
// eight two-lane ones.
typedef double narrow_t __attribute__((vector_size(16)));
typedef double wide_t __attribute__((vector_size(32)));
typedef double widest_t __attribute__((vector_size(64)));

template <typename V>
constexpr int lanes_of() { return (int)(sizeof(V) / sizeof(double)); }

template <typename V>
constexpr int group_vectors() { return std::min(8, ScoredRecords::rows_per_block / lanes_of<V>()); }

template <typename V>
inline __attribute__((always_inline)) void splat(V &v, double x)
{
    for (int l = 0; l < lanes_of<V>(); l++) v[l] = x;
}

// True when every lane of every vector of sums is above the bound.  Eight
// lanes are compared four at a time (compilers build the masks of 512-bit
// comparisons poorly), in the same way as four.
template <typename V>
inline __attribute__((always_inline)) bool all_past(const V *s, const V &bound)
{
    constexpr int vectors = group_vectors<V>();
#if defined(__clang__) || __GNUC__ >= 12
    if constexpr (lanes_of<V>() == 8) {
        const wide_t b = __builtin_shufflevector(bound, bound, 0, 1, 2, 3);
        auto m = __builtin_shufflevector(s[0], s[0], 0, 1, 2, 3) > b;
#pragma GCC unroll 8
        for (int v = 0; v < vectors; v++) {
            if (v > 0) m &= __builtin_shufflevector(s[v], s[v], 0, 1, 2, 3) > b;
            m &= __builtin_shufflevector(s[v], s[v], 4, 5, 6, 7) > b;
        }
        m &= __builtin_shufflevector(m, m, 2, 3, 0, 1);
        m &= __builtin_shufflevector(m, m, 1, 0, 3, 2);
        return m[0] != 0;
    }
#endif
    auto m = s[0] > bound;
#pragma GCC unroll 8
    for (int v = 1; v < vectors; v++) m &= s[v] > bound;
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
// With resume the sums go on from those in sums (left as they were when
// the group is past).
template <typename V, bool unit, bool resume = false>
inline __attribute__((always_inline)) bool group_sums(const double *column, int width, const double *probe,
                                                      const double *weight, bool bounded, double bound, double *sums)
{
#ifdef __FP_FAST_FMA
    constexpr bool drop_weight = false;
#else
    constexpr bool drop_weight = unit;
#endif
    constexpr int lanes = lanes_of<V>(), vectors = group_vectors<V>(), check_every = 8;
    V b, s[vectors];
    splat(b, bound);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; v++) {
        if (resume)
            __builtin_memcpy(&s[v], sums + v * lanes, sizeof s[v]);
        else
            splat(s[v], 0.0);
    }
    for (int u = 0; u < width; u++, column += ScoredRecords::rows_per_block) {
        V t, w;
        splat(t, probe[u]);
        splat(w, weight[u]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; v++) {
            V a;
            __builtin_memcpy(&a, column + v * lanes, sizeof a);
            if (drop_weight) {
                const V d = a - t;
                V q = d * d;
                keep_apart(q);
                s[v] += q;
            } else {
                add_weighted_square(s[v], w, a, t);
            }
        }
        if (bounded && u % check_every == check_every - 1 && all_past(s, b)) return true;
    }
    if (bounded && all_past(s, b)) return true;
#pragma GCC unroll 8
    for (int v = 0; v < vectors; v++) __builtin_memcpy(sums + v * lanes, &s[v], sizeof s[v]);
    return false;
}

// A block is passed over only when all its groups are past; an open block
// needs the sums of every row, so a group that was past is summed again.
template <typename V, bool unit, bool resume = false>
inline __attribute__((always_inline)) bool block_sums(const double *block, int width, const double *probe,
                                                      const double *weight, bool bounded, double bound, double *sums)
{
    constexpr int rows = group_vectors<V>() * lanes_of<V>(), groups = ScoredRecords::rows_per_block / rows;
    static_assert(groups * rows == ScoredRecords::rows_per_block, "a block is whole groups");
    bool past[groups], all = true;
    for (int g = 0; g < groups; g++) {
        past[g] = group_sums<V, unit, resume>(block + g * rows, width, probe, weight, bounded, bound, sums + g * rows);
        all = all && past[g];
    }
    if (all) return true;
    for (int g = 0; g < groups; g++)
        if (past[g]) group_sums<V, unit, resume>(block + g * rows, width, probe, weight, false, bound, sums + g * rows);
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

// The sums of one block going on over coordinates from .. to - 1.
template <typename V>
inline __attribute__((always_inline)) bool range_sums(const double *block, int from, int to, const double *probe,
                                                      const double *weight, bool bounded, double bound, double *sums)
{
    return block_sums<V, false, true>(block + (size_t)from * ScoredRecords::rows_per_block, to - from, probe + from,
                                      weight + from, bounded, bound, sums);
}

bool range_sums_narrow(const double *block, int from, int to, const double *probe, const double *weight, bool bounded,
                       double bound, double *sums)
{
    return range_sums<narrow_t>(block, from, to, probe, weight, bounded, bound, sums);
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

__attribute__((target("avx2"))) bool range_sums_wide(const double *block, int from, int to, const double *probe,
                                                     const double *weight, bool bounded, double bound, double *sums)
{
    return range_sums<wide_t>(block, from, to, probe, weight, bounded, bound, sums);
}

// The compilers that can build the tests of 512-bit sums well (see all_past).
#if defined(__clang__) || __GNUC__ >= 12
#define ZELMOR_WIDEST_VECTORS 1
__attribute__((target("avx512f"))) bool range_sums_widest(const double *block, int from, int to, const double *probe,
                                                          const double *weight, bool bounded, double bound,
                                                          double *sums)
{
    return range_sums<widest_t>(block, from, to, probe, weight, bounded, bound, sums);
}
__attribute__((target("avx512f"))) size_t first_open_widest(const double *blocks, size_t first, size_t last,
                                                             int width, const double *probe, const double *weight,
                                                             bool unit, bool bounded, double bound, double *sums)
{
    return first_open<widest_t>(blocks, first, last, width, probe, weight, unit, bounded, bound, sums);
}
#endif
#endif

// The scores of variable v for count values x[0], x[stride], ... into
// out[0], out[out_stride], ...: score_of_value's, each to the bit.
void score_values(const double *x, size_t stride, int count, double *out, size_t out_stride, int v,
                  const double *phi, const int *counts, const int *offsets, double *const *knots)
{
    if (phi == nullptr) {
        for (int i = 0; i < count; i++) out[i * out_stride] = x[i * stride];
        return;
    }
    const double *f = phi + offsets[v];
    if (increase[v] != VAR_NUMERIC) {
        for (int i = 0; i < count; i++) out[i * out_stride] = f[(int)x[i * stride]];
        return;
    }
#ifdef __FP_FAST_FMA
    // Where a product may be fused into the sum that follows it, only
    // score_of_value's own shape is sure to be fused as it is.
    for (int i = 0; i < count; i++)
        out[i * out_stride] = score_of_value(x[i * stride], v, phi, counts, offsets, knots, increase);
#else
    // score_of_value without its branches (values spread between the knots
    // keep mispredicting them, and each miss stalls the loads of the rows
    // that follow), two rows at a time.  With the knots in order its walk
    // stops at the first knot above x, and no knot after that one is below
    // x either; a knot that adds no term adds +0.0 here, which leaves every
    // sum as it was (a sum that starts at +0.0 is never -0.0).
    typedef int64_t narrow_mask_t __attribute__((vector_size(16)));
    const double *t = knots[v];
    const int m = counts[v];
    for (int i = 0; i < count; i += 2) {
        const bool pair = i + 1 < count;
        const narrow_t value = {x[i * stride], pair ? x[(i + 1) * stride] : 0.0};
        narrow_t sum = {0.0, 0.0};
        for (int q = 0; q < m; q++) {
            const narrow_t knot = {t[q], t[q]}, factor = {f[q], f[q]};
            const narrow_t term = (value - knot) * factor;
            const narrow_mask_t adds = value > knot;
            sum += (narrow_t)((narrow_mask_t)term & adds);
        }
        out[i * out_stride] = sum[0];
        if (pair) out[(i + 1) * out_stride] = sum[1];
    }
#endif
}

}  // namespace

bool ScoredRecords::prepare(const Matrix *train, const Matrix *test_set, int test_from, int test_to, const double *C,
                            int p, const double *phi, const int *counts, const int *offsets, double *const *knot_ptrs,
                            const ScoreDims &dims)
{
    const int d = phi != nullptr ? std::max(dims.count, 1) : 1;
    const size_t most = (size_t)std::max(p, 0) * d;
    if (!variable.hold(most) || !dimension.hold(most) || !weight.hold(most)) return false;
    int m = 0;
    unit_weights = true;
    for (int v = 0; v < p; v++) {
        if (C[v] == 0.0) continue;
        if (!(C[v] > 0.0)) return false;
        if (phi != nullptr && increase[v] == VAR_NUMERIC)
            for (int q = 1; q < counts[v]; q++)
                if (!(knot_ptrs[v][q] >= knot_ptrs[v][q - 1])) return false;
        variable[m++] = v;
    }
    // dimension 0 is the variables' own order; the others follow it
    for (int j = 0; j < d; j++) {
        const double w = dims.weight(j);
        if (!(w > 0.0)) return false;
        for (int i = 0; i < m; i++) {
            const int u = j * m + i, v = variable[i];
            variable[u] = v;
            dimension[u] = j;
            weight[u] = C[v] * w;   // C[v] itself in a dimension of weight 1
            unit_weights = unit_weights && weight[u] == 1.0;
        }
    }
    width = m * d;
    // coordinate u's score vector
    const auto scores_of = [&](int u) { return phi != nullptr ? phi + (size_t)dimension[u] * dims.stride : nullptr; };
    constexpr int B = rows_per_block;
    const int tests = std::max(test_to - test_from, 0);
    block_count = ((size_t)train->nrow + B - 1) / B;
    if (!training.hold(block_count * B * width) || !test.hold((size_t)tests * width) || !klass.hold(train->nrow))
        return false;
    first_test = test_from;
    for (uint32_t r = 0; r < train->nrow; r++) klass[r] = whole_part_or(row_of(train, r)[0], -1);
    // Block by block, variable by variable: the rows of a block stay in the
    // nearest cache while each of their variables is read.  Each block is
    // scored apart from the others, so pieces of blocks may go to the thread
    // team (a thread for every 2^16 or so scores: fewer would cost more to
    // hand out than they save), in pieces of as many scores, 16 blocks at most.
    const size_t blocks_a_piece =
        std::min<size_t>(16, std::max<size_t>(1, 65536 / ((size_t)B * (size_t)std::max(width, 1))));
    const size_t pieces = (block_count + blocks_a_piece - 1) / blocks_a_piece;
    const double scores = (double)train->nrow * width;
    const int threads = std::max(1, std::min(thread_setting(), (int)(scores / 65536.0)));
    run_on_threads(threads, (int)pieces, [&](int piece, int) {
        const size_t end = std::min(block_count, (size_t)(piece + 1) * blocks_a_piece);
        for (size_t b = (size_t)piece * blocks_a_piece; b < end; b++) {
            const int rows = (int)std::min<size_t>(B, train->nrow - b * B);
            const double *x = row_of(train, b * B) + 1;
            double *out = training.get() + b * width * B;
            // The next block's rows are fetched while this one is scored: the
            // fit's other work leaves few of them in the cache between calls.
            if (width > 0 && b + 1 < end) {
                const size_t next_rows = std::min<size_t>(B, train->nrow - (b + 1) * B);
                for (size_t r = 0; r < next_rows; r++) {
                    const double *row = row_of(train, (b + 1) * B + r) + 1;
                    for (int c = variable[0]; c < variable[width - 1] + 8; c += 8) __builtin_prefetch(row + c);
                }
            }
            for (int u = 0; u < width; u++, out += B) {
                score_values(x + variable[u], train->ncol, rows, out, 1, variable[u], scores_of(u),
                             counts, offsets, knot_ptrs);
                // the rows past the last record pad its block: zero, as sums start
                std::fill(out + rows, out + B, 0.0);
            }
        }
    });
    if (test_set == train) {
        for (int r = test_from; r < test_to; r++)
            for (int u = 0; u < width; u++) test[(size_t)(r - test_from) * width + u] = training_score(r, u);
        return true;
    }
    for (int top = test_from; top < test_to; top += B) {
        const int rows = std::min(B, test_to - top);
        const double *x = row_of(test_set, top) + 1;
        double *out = test.get() + (size_t)(top - test_from) * width;
        for (int u = 0; u < width; u++)
            score_values(x + variable[u], test_set->ncol, rows, out + u, width, variable[u],
                         scores_of(u), counts, offsets, knot_ptrs);
    }
    return true;
}

double ScoredRecords::pair_distance(int row, const double *probe, double cutoff, int upto) const
{
    double sum = 0.0;
    const int end = upto < 0 ? width : std::min(upto, width);
    for (int u = 0; u < end; u++) {
        sum += weighted_square(weight[u], training_score((size_t)row, u), probe[u]);
        if (cutoff > 0.0 && sum > cutoff) return -1.0;
    }
    return sum;
}

bool ScoredRecords::add_terms(size_t b, int from, int to, const double *probe, double *sums, bool bounded,
                              double bound) const
{
    const double *block = training.get() + b * (size_t)width * rows_per_block;
    const double *w = weight.get();
#ifdef ZELMOR_WIDE_VECTORS
#ifdef ZELMOR_WIDEST_VECTORS
    static const bool widest = __builtin_cpu_supports("avx512f");
    if (widest && lane_limit >= 8) return range_sums_widest(block, from, to, probe, w, bounded, bound, sums);
#endif
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && lane_limit >= 4) return range_sums_wide(block, from, to, probe, w, bounded, bound, sums);
#endif
    return range_sums_narrow(block, from, to, probe, w, bounded, bound, sums);
}

int ScoredRecords::lane_limit = 8;

size_t ScoredRecords::first_open_block(size_t first, size_t last, const double *probe, bool bounded, double bound,
                                       double *sums) const
{
    return first_open_of(training.get(), first, last, width, probe, weight.get(), unit_weights, bounded, bound, sums);
}

size_t ScoredRecords::first_open_of(const double *blocks, size_t first, size_t last, int width, const double *probe,
                                    const double *weight, bool unit, bool bounded, double bound, double *sums)
{
#ifdef ZELMOR_WIDE_VECTORS
#ifdef ZELMOR_WIDEST_VECTORS
    static const bool widest = __builtin_cpu_supports("avx512f");
    if (widest && lane_limit >= 8)
        return first_open_widest(blocks, first, last, width, probe, weight, unit, bounded, bound, sums);
#endif
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && lane_limit >= 4)
        return first_open_wide(blocks, first, last, width, probe, weight, unit, bounded, bound, sums);
#endif
    return first_open_narrow(blocks, first, last, width, probe, weight, unit, bounded, bound, sums);
}
