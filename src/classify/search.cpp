#include "classify/search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include <R.h>

#include "classify/distance.h"
#include "classify/vote.h"
#include "fit/fit_state.h"

int nn_run_open = 0;
int nn_largest_k = -1;
int nn_slot_count = 0;
int nn_k_count = 0;
double *nearest_dist = nullptr;
int32_t *nearest_index = nullptr;
int32_t *nearest_class = nullptr;
int32_t *poll_result = nullptr;
int32_t *zero_dist_misses = nullptr;
int save_verbose = 0;

namespace {

unsigned int run_call = 0;   // r_call_serial of the call from R that opened the run

void end_search_run()
{
    do_nothing(nearest_dist);
    do_nothing(nearest_index);
    do_nothing(nearest_class);
    do_nothing(poll_result);
    do_nothing(zero_dist_misses);
    end_poll_run();
    nearest_dist = nullptr;
    nearest_index = nearest_class = poll_result = zero_dist_misses = nullptr;
    nn_run_open = 0;
}

int largest_of(const int *k_list, int k_count)
{
    int largest = -1;
    for (int s = 0; s < k_count; s++) largest = std::max(largest, k_list[s]);
    return largest;
}

bool begin_search_run(const int *k_list, int k_count)
{
    const int largest = largest_of(k_list, k_count);
    const int L = largest + 15;
    const uint32_t kn = (uint32_t)std::max(k_count, 0);
    if (alloc_some_doubles(&nearest_dist, (uint32_t)L) != 0) {
        Rprintf("Unable to get %li doubles 4 dists; abort\n", (long)L);
        return false;
    }
    if (alloc_some_longs(&nearest_index, (uint32_t)L) != 0) {
        Rprintf("Unable to get %li longs 4 neighbors; abort\n", (long)L);
        return false;
    }
    if (alloc_some_longs(&nearest_class, (uint32_t)L) != 0) {
        Rprintf("Unable to get %li longs for classes; abort\n", (long)L);
        return false;
    }
    if (alloc_some_longs(&poll_result, kn) != 0) {
        Rprintf("Unable to get %li longs for results; abort\n", (long)k_count);
        return false;
    }
    if (alloc_some_longs(&zero_dist_misses, kn) != 0) {
        Rprintf("Unable to get %li longs for miss II; abort\n", (long)k_count);
        return false;
    }
    nn_largest_k = largest;
    nn_slot_count = L;
    nn_k_count = (int)kn;
    nn_run_open = 1;
    run_call = r_call_serial;
    return true;
}

inline const double *row_of(const Matrix *M, int r) { return M->data + (size_t)r * M->ncol; }

// Every record scored once per call, over the variables of non-zero weight
// only.  The training scores are kept in blocks of rows, variable by
// variable, so that one pass over a block gives the distances of all its
// rows to the current test record.  Each row's sum is still taken variable
// by variable in f_euclidean's order with f_euclidean's terms, so a distance
// from here equals f_euclidean's to the bit.  With positive weights no term
// is negative and a sum never falls, so f_euclidean's test after every
// variable cuts a row exactly when its full sum passes the cut-off; a sum
// that is not a number is measured again pair by pair.
struct ScoredRecords {
    static constexpr int rows_per_block = 16;
    int width = 0;                       // variables of non-zero weight
    std::unique_ptr<int[]> variable;     // their numbers
    std::unique_ptr<double[]> weight;    // their weights
    std::unique_ptr<double[]> training;  // blocks of rows_per_block rows, variable by variable
    std::unique_ptr<double[]> test;      // test rows x width; empty when test is training
    std::unique_ptr<double[]> probe;     // scores of the current test record
    bool test_is_training = false;
    double sums[rows_per_block];         // full sums of the rows of the last block measured

    double &training_score(size_t row, int u)
    {
        return training[((row / rows_per_block) * width + u) * rows_per_block + row % rows_per_block];
    }

    double score(const Matrix *M, uint32_t r, int u, const double *phi, const int *counts, const int *offsets,
                 double *const *knot_ptrs) const
    {
        return score_of_value(row_of(M, (int)r)[1 + variable[u]], variable[u], phi, counts, offsets, knot_ptrs,
                              increase);
    }

    // False when the records cannot be scored ahead: knots out of order (the
    // pairwise walk of f_euclidean then differs from the per-value score) or
    // no memory.  The caller then falls back on f_euclidean for each pair.
    bool prepare(const Matrix *train, const Matrix *test_set, const double *C, int p, const double *phi,
                 const int *counts, const int *offsets, double *const *knot_ptrs)
    {
        const size_t n = (size_t)std::max(p, 0) + 1;
        variable.reset(new (std::nothrow) int[n]);
        weight.reset(new (std::nothrow) double[n]);
        probe.reset(new (std::nothrow) double[n]);
        if (!variable || !weight || !probe) return false;
        width = 0;
        for (int v = 0; v < p; v++) {
            if (C[v] == 0.0) continue;
            if (!(C[v] > 0.0)) return false;   // the block sums rely on terms that never fall
            if (phi != nullptr && increase[v] == VAR_NUMERIC)
                for (int q = 1; q < counts[v]; q++)
                    if (!(knot_ptrs[v][q] >= knot_ptrs[v][q - 1])) return false;
            variable[width] = v;
            weight[width] = C[v];
            width++;
        }
        const size_t blocks = ((size_t)train->nrow + rows_per_block - 1) / rows_per_block;
        const size_t room = blocks * rows_per_block * width;
        training.reset(new (std::nothrow) double[std::max<size_t>(room, 1)]);
        if (!training) return false;
        std::fill(training.get(), training.get() + room, 0.0);
        for (uint32_t r = 0; r < train->nrow; r++)
            for (int u = 0; u < width; u++) training_score(r, u) = score(train, r, u, phi, counts, offsets, knot_ptrs);
        test_is_training = test_set == train;
        if (test_is_training) return true;
        test.reset(new (std::nothrow) double[std::max<size_t>((size_t)test_set->nrow * width, 1)]);
        if (!test) return false;
        for (uint32_t r = 0; r < test_set->nrow; r++)
            for (int u = 0; u < width; u++)
                test[(size_t)r * width + u] = score(test_set, r, u, phi, counts, offsets, knot_ptrs);
        return true;
    }

    void take_probe(int j)
    {
        for (int u = 0; u < width; u++)
            probe[u] = test_is_training ? training_score((size_t)j, u) : test[(size_t)j * width + u];
    }

    // f_euclidean for one training row against the probe.
    double pair_distance(int i, double cutoff)
    {
        double sum = 0.0;
        for (int u = 0; u < width; u++) {
            sum += weighted_square(weight[u], training_score((size_t)i, u), probe[u]);
            if (cutoff > 0.0 && sum > cutoff) return -1.0;
        }
        return sum;
    }

    // Sums of block b's rows against the probe, two rows to a vector (the
    // compiler keeps the block's sums in registers).  Once
    // every row of the block has passed a cut-off (> 0), none of them can
    // enter the list, the cut-off stays as it is for the whole block, and the
    // rest need not be summed: returns true then, leaving sums unset.
    bool measure_block(size_t b, double cutoff)
    {
        typedef double pair_t __attribute__((vector_size(16)));
        typedef decltype(pair_t{} > pair_t{}) mask_t;
        constexpr int P = rows_per_block / 2;
        const double *column = training.get() + b * width * rows_per_block;
        pair_t s[P];
#pragma GCC unroll 16
        for (int r = 0; r < P; r++) s[r] = pair_t{0.0, 0.0};
        const pair_t c = {cutoff, cutoff};
        const bool cut = cutoff > 0.0;
        for (int u = 0; u < width; u++, column += rows_per_block) {
            const pair_t t = {probe[u], probe[u]}, w = {weight[u], weight[u]};
            mask_t past = {-1, -1};
#pragma GCC unroll 16
            for (int r = 0; r < P; r++) {
                pair_t a;
                __builtin_memcpy(&a, column + 2 * r, sizeof a);
                s[r] += weighted_square(w, a, t);
                past &= s[r] > c;
            }
            if (cut && (past[0] & past[1])) return true;
        }
        __builtin_memcpy(sums, s, sizeof sums);
        return false;
    }
};

// What a classifying call holds fixed while it walks the records.
struct SearchCall {
    const Matrix *train;
    int n_train;
    bool leave_one_out;
    bool fold_excludes;   // a fold marker is set: training rows inside the fold are held out
    int lower, upper;
    int level;            // verbose during the search (the vote may run at another)

    bool takes_part(int i, int j) const
    {
        return !(fold_excludes && i >= lower && i < upper) && !(leave_one_out && i == j);
    }
};

// The neighbour list keeps the L nearest training records met so far in
// non-decreasing distance, the earlier row first among equal distances.
inline double current_cutoff() { return nn_largest_k >= 0 ? nearest_dist[nn_largest_k] : -1.0; }

inline void offer_neighbour(const SearchCall &c, int j, int i, double d, int &filled)
{
    const int L = nn_slot_count;
    if (!(nearest_dist[L - 1] > d || filled < L)) return;
    if (c.level >= 5 && nearest_dist[0] >= d)
        Rprintf("Smallest so far for %li is %li, distance %f\n", (long)j, (long)i, d);
    int slot = 0;
    while (slot < L - 1 && !(nearest_dist[slot] < 0 || nearest_dist[slot] > d)) slot++;
    for (int s = L - 1; s > slot; s--) {
        nearest_dist[s] = nearest_dist[s - 1];
        nearest_index[s] = nearest_index[s - 1];
        nearest_class[s] = nearest_class[s - 1];
    }
    nearest_dist[slot] = d;
    nearest_index[slot] = i;
    nearest_class[slot] = whole_part_or(row_of(c.train, i)[0], -1);
    if (filled < L) filled++;
}

// Fills the neighbour list of test row j one training row at a time.
template <typename Distance>
void gather_neighbours(const SearchCall &c, int j, bool traced, Distance distance)
{
    const bool trace4 = traced && c.level >= 4;
    int filled = 0;
    for (int i = 0; i < c.n_train; i++) {
        if (!c.takes_part(i, j)) continue;
        const double cutoff = current_cutoff();
        if (trace4 && i <= 1) Rprintf("Test/train %i %i, threshold %f\n", j, i, cutoff);
        const double d = distance(i, cutoff);
        if (d < 0) {
            if (trace4 && i <= 1) Rprintf("dist was < 0, skip\n");
            continue;
        }
        offer_neighbour(c, j, i, d, filled);
    }
}

// The same list from the scored records, a block of rows at a time (for
// rows whose search prints nothing per training row).
void gather_by_blocks(const SearchCall &c, int j, ScoredRecords &scored)
{
    constexpr int B = ScoredRecords::rows_per_block;
    int filled = 0;
    for (int first = 0; first < c.n_train; first += B) {
        const int last = std::min(first + B, c.n_train);
        if (c.fold_excludes && first >= c.lower && last <= c.upper) continue;   // all held out
        if (scored.measure_block((size_t)first / B, current_cutoff())) continue;
        for (int i = first; i < last; i++) {
            if (!c.takes_part(i, j)) continue;
            const double cutoff = current_cutoff();
            double d = scored.sums[i - first];
            if (std::isnan(d)) d = scored.pair_distance(i, cutoff);
            else if (cutoff > 0.0 && d > cutoff) continue;
            if (d < 0) continue;
            offer_neighbour(c, j, i, d, filled);
        }
    }
}

}  // namespace

int do_nn(int *cleanup, Matrix *training_set, Matrix *test_set, Matrix *scale, int *k_list,
          int *k_count, int *leave_one_out, double *phi_values, int *counts, int *offsets,
          double **knot_ptrs, Matrix *cost_matrix, int *prior_code, Matrix *prior_matrix,
          double *error, Matrix *misclass, int *store, int *outcomes, int *fold_start,
          int *fold_end, int *fold_marker, int *type_codes, int *class_count, int *verbose_level)
{
    if (*cleanup == 1) {
        end_search_run();
        return 1;
    }
    const int kn = *k_count;
    // A run opened in an earlier call from R that was cut short (an
    // allocation error jumps straight back to R) holds reclaimed memory.
    if (nn_run_open && run_call != r_call_serial) end_search_run();
    // The run's arrays are sized by its first call; a call that needs more
    // (which the callers never make) gets a run of its own rather than
    // writing past them.
    if (nn_run_open && (kn > nn_k_count || largest_of(k_list, kn) > nn_largest_k)) end_search_run();
    if (!nn_run_open && !begin_search_run(k_list, kn)) return 0;
    for (int s = 0; s < kn; s++) error[s] = 0.0;
    std::fill(zero_dist_misses, zero_dist_misses + nn_k_count, 0);

    xval_lower = *fold_start;
    xval_upper = *fold_end;
    xval_indices = fold_marker;
    increase = type_codes;
    number_of_classes = *class_count;
    verbose = *verbose_level;
    const int p = (int)training_set->ncol - 1;
    if (misclass != nullptr) zero_matrix(misclass);
    int n_test = 0;

    const int L = nn_slot_count;
    const bool loo = *leave_one_out != 0;
    const SearchCall call{training_set, (int)training_set->nrow, loo, xval_indices != nullptr,
                          xval_lower, xval_upper, verbose};
    const bool fold_selects = xval_indices != nullptr && xval_lower < xval_upper;
    Matrix *vote_prior = *prior_code == PRIOR_NONE ? nullptr : prior_matrix;
    const char *prior_line = vote_prior ? "About to call xpoll, and prior is so very *not* NULL\n"
                                        : "About to call xpoll, and prior is so very NULL\n";

    // Scoring ahead changes no sum; it is skipped when the distance has to
    // trace each variable.
    ScoredRecords scored;
    const bool ahead = verbose < 5 && test_set->nrow > 0 &&
                       scored.prepare(training_set, test_set, scale->data, p, phi_values, counts, offsets, knot_ptrs);

    for (int j = 0; j < (int)test_set->nrow; j++) {
        if (fold_selects && (j < xval_lower || j >= xval_upper)) continue;
        n_test++;
        const bool traced = j <= 1;
        if (traced && verbose >= 4) Rprintf("Computing dists for test record %li\n", (long)j);
        std::fill(nearest_dist, nearest_dist + L, -1.0);
        std::fill(nearest_index, nearest_index + L, -1);
        std::fill(nearest_class, nearest_class + L, -1);
        if (traced && verbose >= 4) Rprintf("-1's into all %i slots (largest k is %i)\n", L, nn_largest_k);

        const double *test_row = row_of(test_set, j);
        if (!ahead) {
            gather_neighbours(call, j, traced, [&](int i, double cutoff) {
                return f_euclidean(const_cast<double *>(row_of(training_set, i)) + 1,
                                   const_cast<double *>(test_row) + 1, phi_values, scale->data, p, cutoff,
                                   counts, offsets, knot_ptrs);
            });
        } else {
            scored.take_probe(j);
            if (traced && verbose >= 4)
                gather_neighbours(call, j, traced, [&scored](int i, double cutoff) {
                    return scored.pair_distance(i, cutoff);
                });
            else
                gather_by_blocks(call, j, scored);
        }

        const int a = whole_part_or(test_row[0], -1);
        if (traced && verbose >= 2) {
            Rprintf("Test rec %li (a %li) has closest ", (long)j, (long)a);
            Rprintf("(%i:) rec. %li, class %li    ", 0, (long)nearest_index[0], (long)nearest_class[0]);
            Rprintf("\n");
        }
        if (traced && verbose >= 4)
            for (int s = 0; s < kn && s < L; s++) Rprintf("nearest_class[k_ctr] is %i...", nearest_class[s]);

        if (traced && verbose >= 2) {
            Rprintf("About to poll for test record %li\n", (long)j);
            for (int s = 0; s <= 4; s++)
                Rprintf("%li: %li: nn %li, class %li, dist %lf\n", (long)j, (long)s, (long)nearest_index[s],
                        (long)nearest_class[s], nearest_dist[s]);
            save_verbose = verbose;
            verbose = 4;
            Rprintf("%s", prior_line);
        } else {
            save_verbose = verbose;
            if (verbose >= 4) Rprintf("%s", prior_line);
        }
        xpoll(nearest_class, nearest_dist, k_list, kn, L, vote_prior, poll_result);
        verbose = save_verbose;
        if (!poll_arrays_ready()) return 0;

        if (traced && verbose >= 2)
            for (int s = 0; s < kn; s++) Rprintf(", poll_result is %i\n", poll_result[s]);
        if (*store == 1 && kn > 0) outcomes[j] = poll_result[0];

        for (int s = 0; s < kn; s++) {
            const int k = k_list[s];
            const int g = poll_result[s];
            // Classes outside a matrix's range (never supplied by the callers)
            // are not used as indices; such a miss costs 1.
            if (misclass != nullptr && a >= 0 && g >= 0 && (uint32_t)a < misclass->nrow && (uint32_t)g < misclass->ncol)
                misclass->data[(size_t)a * misclass->ncol + g] += 1.0;
            if (g != a) {
                const bool priced = cost_matrix != nullptr && a >= 0 && g >= 0 &&
                                    (uint32_t)a < cost_matrix->nrow && (uint32_t)g < cost_matrix->ncol;
                error[s] += priced ? matrix_element(cost_matrix, (uint32_t)a, (uint32_t)g) : 1.0;
                if (nearest_dist[0] == 0.0) zero_dist_misses[s]++;
                if (traced && verbose >= 3 && !loo) {
                    Rprintf("k = %ld: Classif.err test rec. %li (a %li) as %li (nearest: %li, dist. %f)", (long)k,
                            (long)j, (long)a, (long)g, (long)nearest_index[0], nearest_dist[0]);
                    Rprintf("(next: %li, dist. %f), (next: %li, dist. %f)\n", (long)nearest_index[1],
                            nearest_dist[1], (long)nearest_index[2], nearest_dist[2]);
                }
            } else if (verbose >= 3 && !loo) {
                Rprintf("k = %ld: Classif.ok test rec. %li (a %li) as %li (nearest: %li, dist. %f)\n", (long)k,
                        (long)j, (long)a, (long)a, (long)nearest_index[0], nearest_dist[0]);
            }
        }
    }

    for (int s = 0; s < kn; s++) {
        error[s] = error[s] / n_test;
        if (verbose >= 2)
            Rprintf("k = %ld: misfrac. %f records (of %li); %li (%f) dist 0\n", (long)k_list[s], error[s],
                    (long)n_test, (long)zero_dist_misses[s], (double)zero_dist_misses[s] / n_test);
    }
    return 1;
}
