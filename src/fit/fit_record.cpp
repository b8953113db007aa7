/*
 * Copies what a finished fit leaves in the global fit state and in FitWork into vectors that
 * last_fit owns. The copying has to happen while those arrays are still alive and before another
 * fit overwrites them. Resetting the record puts every field back to its default, with kept false.
 */
#include "fit/fit_record.h"

#include "classify/search.h"
#include "state/fit_state.h"
#include "scoring/work_matrices.h"

FitRecord last_fit;

namespace {

std::vector<double> doubles_of(const Matrix *M)
{
    if (M == nullptr || M->data == nullptr) return {};
    return std::vector<double>(M->data, M->data + element_count(M));
}

}  // namespace

void forget_fit_record() { last_fit = FitRecord(); }

void keep_fit_record(const FitWork &work)
{
    // Built as a local and moved into last_fit at the end, so a copy that fails midway leaves the
    // earlier record whole.
    FitRecord r;
    r.kept = true;
    r.variables = number_of_vars;
    r.k_count = k_len;
    r.folds = xvals;
    r.xval = doubles_of(work.xval_results);
    // The table has k_len columns for each dimension count, so 30 columns with 10 candidate k give
    // 3. Without a table or any k the count falls back to 1, which also avoids dividing by zero.
    r.max_dims = work.xval_results != nullptr && k_len > 0 ? (int)work.xval_results->ncol / k_len : 1;
    r.ceiling = work.ceiling;
    // The stored choice is a zero-based table row, and row d - 1 belongs to d variables: row 4
    // means a model of 5.
    r.chosen_size = smallest_misclass_dim + 1;
    r.chosen_k_index = smallest_misclass_k;
    r.final_size = work.final_size;
    r.entry_order.assign(am_i_in, am_i_in + number_of_vars);
    r.offsets.assign(cum_cats_this_subset, cum_cats_this_subset + number_of_vars);
    r.types.assign(increase, increase + number_of_vars);
    r.substitutes.assign(missing_values, missing_values + number_of_vars);
    r.classification = classification;
    r.chosen_dims = work.chosen_dims;
    if (classification == 1) {
        r.dims = work.final_dims;
        r.score_width = work.final_dims > 0 ? (int)(work.dim_scores.size() / (size_t)work.final_dims) : 0;
        r.dim_scores = work.dim_scores;
        r.dim_weights = work.dim_weights;
    }
    // On this route original_eigenvectors and w_inv_m must exist, as their shapes are read without
    // a null test.
    if (classification != 1) {
        r.eigenvalues = doubles_of(original_eigenvalues);
        r.eigenvector_rows = (int)original_eigenvectors->nrow;
        r.eigenvector_columns = (int)original_eigenvectors->ncol;
        r.eigenvectors = doubles_of(original_eigenvectors);
        r.w_inv_m_rows = (int)work.w_inv_m->nrow;
        r.w_inv_m_columns = (int)work.w_inv_m->ncol;
        r.w_inv_m = doubles_of(work.w_inv_m);
        const DiscriminantSpread &s = work.spread;
        r.discriminant_classes = s.classes;
        r.discriminant_dims = s.dims;
        if (s.centres != nullptr) r.centres.assign(s.centres, s.centres + (size_t)s.classes * s.dims);
        if (s.factor != nullptr) r.spread.assign(s.factor, s.factor + (size_t)s.dims * s.dims);
        if (s.rule != nullptr) r.class_rule.assign(s.rule, s.rule + class_rule_length(s.classes, s.dims));
    }
    // The priors sit on the diagonal of a square matrix: with 3 classes, elements 0, 4 and 8.
    if (prior != nullptr)
        for (int c = 0; c < number_of_classes; c++)
            r.priors.push_back(prior->data[(size_t)c * number_of_classes + c]);
    r.search_largest_k = nn_run_open ? nn_largest_k : -1;
    last_fit = std::move(r);
}
