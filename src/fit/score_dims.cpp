/*
 * Turns an eigenvalue solution into score rows and relative weights: the requested count is capped
 * by the eigenvalues that count as dimensions, then rows are copied from the second-largest
 * eigenvalue downwards.
 */
#include "fit/score_dims.h"

#include <algorithm>

#include "fit/fit_options.h"
#include "scoring/eigen_scores.h"

DimSettings dim_settings;

namespace {

// An eigenvalue that rounding alone leaves above 0 is no dimension.
constexpr double least_dimension_value = 1e-9;

double weight_of(double lambda, int weighting)
{
    switch (weighting) {
    case DIM_WEIGHT_EQUAL: return 1.0;
    // The odds blow up at 1 and turn negative above it, so a huge finite value replaces them
    // there.
    case DIM_WEIGHT_ODDS: return lambda < 1.0 ? lambda / (1.0 - lambda) : 1e300;
    default: return lambda;
    }
}

}  // namespace

DimSettings dim_settings_of(const FitOptions &o) { return DimSettings{o.max_dims, o.dim_weight, o.criterion}; }

int nontrivial_dims(const Matrix *values)
{
    const int R = (int)values->nrow;
    int count = 0;
    // Relies on ascending order: 0, 0.2, 0.6, 1 starts at 0.6 and gives 2; fewer than two values
    // give 0.
    for (int j = R - 2; j >= 0 && values->data[j] > least_dimension_value; j--) count++;
    return count;
}

int take_score_dims(const Matrix *values, const Matrix *vectors, int dims, int weighting,
                    std::vector<double> &scores, std::vector<double> &weights)
{
    const int R = (int)vectors->nrow, width = (int)vectors->ncol;
    // a one-row solution has its one score vector and nothing more
    const int d = R < 2 ? std::min(dims, R) : std::max(1, std::min(dims, nontrivial_dims(values)));
    scores.assign((size_t)d * width, 0.0);
    weights.assign((size_t)d, 1.0);
    const int top = score_row_of(R);
    const double first = weight_of(values->data[top], weighting);
    for (int j = 0; j < d; j++) {
        const double *row = vectors->data + (size_t)(top - j) * width;
        std::copy(row, row + width, scores.begin() + (long)j * width);
        // With odds weighting, eigenvalues 0.8 and 0.5 give 4 and 1, so the second dimension
        // weighs 0.25.
        if (j > 0) weights[(size_t)j] = first > 0.0 ? weight_of(values->data[top - j], weighting) / first : 1.0;
    }
    return d;
}
