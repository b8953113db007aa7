#include "classify/scored_records.h"

#include <algorithm>
#include <new>

#include "classify/distance.h"
#include "fit/fit_state.h"

namespace {

inline const double *row_of(const Matrix *M, uint32_t r) { return M->data + (size_t)r * M->ncol; }

typedef double lanes_t __attribute__((vector_size(32)));
typedef decltype(lanes_t{} > lanes_t{}) mask_t;
constexpr int lanes = 4;
constexpr int vectors = ScoredRecords::rows_per_block / lanes;
static_assert(vectors == 4, "the block sums below are written for four vectors");

inline __attribute__((always_inline)) bool all_lanes(const mask_t &m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

// Sums, every `check_every` variables, whether the whole block is already
// past the bound.  Leaving out the product with weights of exactly 1 changes
// no bit (x * 1.0 is x), but where the compiler fuses a product into the sum
// that follows it, the fused d * d + s would differ from f_euclidean's
// 1.0 * (d * d) + s: there every term keeps its product.
template <bool unit>
inline __attribute__((always_inline)) bool block_sums(const double *column, int width, const double *probe, const double *weight, bool bounded,
                       double bound, double *sums)
{
#ifdef __FP_FAST_FMA
    constexpr bool drop_weight = false;
#else
    constexpr bool drop_weight = unit;
#endif
    constexpr int check_every = 4;
    const lanes_t b = {bound, bound, bound, bound};
    lanes_t s0 = {0.0, 0.0, 0.0, 0.0}, s1 = s0, s2 = s0, s3 = s0;
    for (int u = 0; u < width; u++, column += ScoredRecords::rows_per_block) {
        const lanes_t t = {probe[u], probe[u], probe[u], probe[u]};
        lanes_t a0, a1, a2, a3;
        __builtin_memcpy(&a0, column, sizeof a0);
        __builtin_memcpy(&a1, column + lanes, sizeof a1);
        __builtin_memcpy(&a2, column + 2 * lanes, sizeof a2);
        __builtin_memcpy(&a3, column + 3 * lanes, sizeof a3);
        if (drop_weight) {
            const lanes_t d0 = a0 - t, d1 = a1 - t, d2 = a2 - t, d3 = a3 - t;
            const lanes_t q0 = d0 * d0, q1 = d1 * d1, q2 = d2 * d2, q3 = d3 * d3;
            s0 += q0;
            s1 += q1;
            s2 += q2;
            s3 += q3;
        } else {
            const lanes_t w = {weight[u], weight[u], weight[u], weight[u]};
            add_weighted_square(s0, w, a0, t);
            add_weighted_square(s1, w, a1, t);
            add_weighted_square(s2, w, a2, t);
            add_weighted_square(s3, w, a3, t);
        }
        if (bounded && u % check_every == check_every - 1 && all_lanes((s0 > b) & (s1 > b) & (s2 > b) & (s3 > b)))
            return true;
    }
    if (bounded && all_lanes((s0 > b) & (s1 > b) & (s2 > b) & (s3 > b))) return true;
    __builtin_memcpy(sums, &s0, sizeof s0);
    __builtin_memcpy(sums + lanes, &s1, sizeof s1);
    __builtin_memcpy(sums + 2 * lanes, &s2, sizeof s2);
    __builtin_memcpy(sums + 3 * lanes, &s3, sizeof s3);
    return false;
}

// Wider vectors where the processor has them; the operations, and so the
// sums, are the same on every path (none of the clones may fuse).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define ZELMOR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZELMOR_VECTOR_CLONES
#endif

ZELMOR_VECTOR_CLONES
bool measure(const double *column, int width, const double *probe, const double *weight, bool unit, bool bounded,
             double bound, double *sums)
{
    return unit ? block_sums<true>(column, width, probe, weight, bounded, bound, sums)
                : block_sums<false>(column, width, probe, weight, bounded, bound, sums);
}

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
    if (!training || !test) return false;
    std::fill(training.get(), training.get() + room, 0.0);
    double *blocks = training.get();
    for (uint32_t r = 0; r < train->nrow; r++)
        for (int u = 0; u < width; u++)
            blocks[((r / rows_per_block) * width + u) * rows_per_block + r % rows_per_block] = score(train, r, u);
    for (uint32_t r = 0; r < test_set->nrow; r++)
        for (int u = 0; u < width; u++)
            test[(size_t)r * width + u] = test_set == train ? training_score(r, u) : score(test_set, r, u);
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

bool ScoredRecords::measure_block(size_t b, const double *probe, bool bounded, double bound, double *sums) const
{
    return measure(training.get() + b * width * rows_per_block, width, probe, weight.get(), unit_weights, bounded,
                   bound, sums);
}
