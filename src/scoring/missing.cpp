#include "scoring/missing.h"

#include <cmath>

#include "state/fit_state.h"
#include "scoring/table_cache.h"
#include "support/alloc.h"
#include "support/row_stats.h"

namespace {

// Counting looks at the integer part; with a whole-number threshold that is
// simply x > threshold, so an entry exactly on it is neither counted nor replaced.
bool present(double x, double threshold) { return std::trunc(x) > threshold; }

double entry(const Matrix *X, uint32_t i, uint32_t c) { return X->data[(size_t)i * X->ncol + c]; }

double mean_of_present(const Matrix *X, uint32_t column, double threshold)
{
    double mean = 0.0;
    bool seen = false;
    for (uint32_t i = 0; i < X->nrow; i++) {
        double x = entry(X, i, column);
        if (!present(x, threshold)) continue;
        provisional_means(&x, 1, MEANS_ADD, &mean, nullptr);
        seen = true;
    }
    const double result = seen ? mean : threshold;
    provisional_means(nullptr, 1, MEANS_FINISH, &mean, nullptr);
    return result;
}

// First largest count, so ties go to the lowest code.
double mode_of_present(const Matrix *X, uint32_t column, double threshold, int *tally, int cats)
{
    bool seen = false;
    for (uint32_t i = 0; i < X->nrow; i++) {
        const double x = entry(X, i, column);
        if (!present(x, threshold)) continue;
        seen = true;
        if (x > -1.0 && x < (double)cats) tally[(int)x]++;   // codes outside the range are not tallied
    }
    if (!seen) return threshold;
    if (cats <= 0) return -1.0;
    int best = 0;
    for (int a = 1; a < cats; a++)
        if (tally[a] > tally[best]) best = a;
    return (double)best;
}

}  // namespace

void deal_with_missing_values(Matrix *X, double threshold, int *types, int *cats, double *out)
{
    const int V = (int)X->ncol - 1;
    if (V <= 0) return;
    int32_t **tallies;
    if (alloc_some_long_ptrs(&tallies, (uint32_t)V) != 0) return;
    for (int j = 0; j < V; j++) {
        const uint32_t count = cats[j] > 0 ? (uint32_t)cats[j] : 0;
        if (alloc_some_ints(&tallies[j], count) != 0) return;
        for (uint32_t a = 0; a < count; a++) tallies[j][a] = 0;
    }

    for (int j = 0; j < V; j++) {
        const uint32_t column = (uint32_t)j + 1;
        out[j] = types[j] == VAR_NUMERIC ? mean_of_present(X, column, threshold)
                                         : mode_of_present(X, column, threshold, tallies[j], cats[j]);
    }
    for (int j = 0; j < V; j++) do_nothing(tallies[j]);
    do_nothing(tallies);
}

int insert_missing_values(Matrix *X, double threshold, double *replacements)
{
    for (uint32_t c = 1; c < X->ncol; c++)
        for (uint32_t i = 0; i < X->nrow; i++) {
            double &x = X->data[(size_t)i * X->ncol + c];
            if (x < threshold) x = replacements[c - 1];
        }
    forget_cached_tables();   // sums of the replaced entries are stale
    return 1;
}
