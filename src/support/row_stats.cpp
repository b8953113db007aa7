/*
 * Computes means, variances and median absolute deviations, and scales matrix rows in place with
 * them. provisional_means keeps its observation count in one shared series between calls, while
 * the means and sums live in the caller's arrays. A run of additions must therefore end with
 * MEANS_FINISH before another starts, as scale_matrix_rows does for each row; interleaved runs
 * would mix their counts.
 */
#include "support/row_stats.h"

#include <algorithm>
#include <cmath>

#include <R.h>

#include "support/alloc.h"

namespace {

// The running-means series: one per library instance, shared by every caller.
// count is one more than the number of observations added so far.
struct RunningMeans {
    bool started = false;
    int32_t count = 1;
};
RunningMeans series;

const double SD_FLOOR = 1e-10;

// Ascending, with NaN last so that the sort's ordering stays consistent.
bool ascending(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

double middle(const double *sorted, int n)
{
    // For n = 5 both are 3; for n = 4 they are 2 and 3, and the two middle values are averaged.
    const int lo = (n + 1) / 2, hi = n / 2 + 1;   // 1-based; equal for odd n
    return (sorted[lo - 1] + sorted[hi - 1]) / 2.0;
}

// Without an include matrix every row takes part; otherwise entry i must be above zero to keep row
// i.
bool row_excluded(const Matrix *include, uint32_t i) { return include != nullptr && include->data[i] <= 0.0; }

}  // namespace

// Updates n means at once from one observation of n values. Adding 2 and then 4 moves a mean from
// 2 to 3 and its sum of squared deviations from 0 to 2; finishing divides by 3 - 2 = 1, giving the
// variance 2.
int provisional_means(double *x, int n, int mode, double *means, double *sums)
{
    const bool finishing = mode == MEANS_FINISH || mode == MEANS_FINISH_AND_KEEP;
    double divisor;
    if (!series.started) {
        if (finishing) return 0;   // nothing was added: stay fresh
        series.started = true;
        if (n < 1) return -1;
        series.count = 1;
        for (int i = 0; i < n; i++) {
            means[i] = 0.0;
            if (sums != nullptr) sums[i] = 0.0;
        }
        if (mode != MEANS_ADD) mode = 0;
        divisor = 1.0;
    } else if (finishing) {
        // The count runs one ahead of the observations, so count - 2 is the sample variance's n -
        // 1.
        if (sums != nullptr && n >= 1)
            for (int i = 0; i < n; i++) sums[i] /= (double)(series.count - 2);
        if (mode == MEANS_FINISH) series = RunningMeans();
        return 0;
    } else {
        divisor = (double)series.count;
    }
    for (int i = 0; i < n; i++) {
        const double old = means[i];
        means[i] = old + (x[i] - old) / divisor;
        // The deviation from the old mean times that from the new one is exactly the growth of the
        // sum of squares, so earlier values need not be kept.
        if (sums != nullptr) sums[i] += (x[i] - old) * (x[i] - means[i]);
    }
    if (mode == MEANS_ADD) series.count++;
    return 0;
}

// Returns the raw median of absolute deviations, with no scaling constant. For 1, 2, 3, 4, 100 the
// median is 3, the sorted deviations are 0, 1, 1, 2, 97, and the result is 1.
double compute_mad(double *x, int n, int *status)
{
    *status = 0;
    if (n < 1) {
        Rprintf("Can't compute the MAD of %i values\n", n);
        *status = -1;
        return 0.0;
    }
    double *work;
    if (alloc_some_doubles(&work, (uint32_t)n) != 0) {
        *status = -1;
        return 0.0;
    }
    // Sorting a copy leaves the caller's values in their order.
    std::copy(x, x + n, work);
    std::sort(work, work + n, ascending);
    const double median = middle(work, n);
    for (int i = 0; i < n; i++) work[i] = std::fabs(work[i] - median);
    std::sort(work, work + n, ascending);
    return middle(work, n);
}

// With given set, means and sds are inputs, each read only if its step is requested; otherwise
// they receive the computed statistics and may be null. Excluded rows keep their values, and their
// entries are not written.
int scale_matrix_rows(Matrix *M, int centre, int scale, Matrix *include, int given, double *means,
                      double *sds)
{
    for (uint32_t i = 0; i < M->nrow; i++) {
        if (row_excluded(include, i)) continue;
        double *row = M->data + (size_t)i * M->ncol;
        double mean = 0.0, sd = 1.0;
        if (given) {
            if (centre) mean = means[i];
            if (scale) sd = sds[i];
        } else {
            // A row without columns has no statistics; it is stored as mean 0, sd 1.
            if (M->ncol > 0) {
                double variance = 0.0;
                for (uint32_t j = 0; j < M->ncol; j++) provisional_means(&row[j], 1, MEANS_ADD, &mean, &variance);
                // Finishing reads no observation, so x may be null; it also resets the series for
                // the next row.
                provisional_means(nullptr, 1, MEANS_FINISH, &mean, &variance);
                sd = std::sqrt(variance);
            }
            if (means != nullptr) means[i] = mean;
            // Stored before the floor below is applied, so a constant row reports sd 0 although it
            // is divided by 1.
            if (sds != nullptr) sds[i] = sd;
        }
        // With neither step requested, the call only collects statistics.
        if (!centre && !scale) continue;
        // Also catches the undefined sd of a single value (0/0).
        if (!(sd >= SD_FLOOR)) sd = 1.0;
        for (uint32_t j = 0; j < M->ncol; j++) {
            if (centre && scale)
                row[j] = (row[j] - mean) / sd;
            else if (centre)
                row[j] -= mean;
            else
                row[j] /= sd;
        }
    }
    return 0;
}

// Divides each included row by its own deviation without centring it, and records the divisor in
// mads.
int scale_matrix_rows_with_mad(Matrix *M, Matrix *include, double *mads)
{
    for (uint32_t i = 0; i < M->nrow; i++) {
        if (row_excluded(include, i)) continue;
        double *row = M->data + (size_t)i * M->ncol;
        int status;
        const double mad = compute_mad(row, (int)M->ncol, &status);
        mads[i] = mad;
        for (uint32_t j = 0; j < M->ncol; j++) row[j] /= mad;
    }
    return 0;
}
