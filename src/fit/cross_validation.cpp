#include "fit/cross_validation.h"

#include <algorithm>

#include <R.h>

#include "classify/discriminant.h"
#include "classify/search.h"
#include "state/fit_state.h"
#include "support/progress.h"
#include "fit/fold_run.h"
#include "scoring/missing.h"
#include "scoring/ordered.h"
#include "fit/score_dims.h"
#include "matrix/copy.h"
#include "matrix/print.h"
#include "scoring/eigen_scores.h"
#include "scoring/permutation.h"
#include "scoring/work_matrices.h"
#include "support/console.h"
#include "support/interrupt.h"

namespace {

enum { STATUS_DONE = 0, STATUS_RUN_FAILED = -1, STATUS_NO_FOLDS = -2, STATUS_INTERRUPTED = -4 };

// A run that returned false: broken, or stopped by the user.
bool reported(const FitArguments &a, bool done)
{
    if (done) return true;
    if (call_interrupted) {
        Rprintf("Fit interrupted by the user\n");
        *a.status = STATUS_INTERRUPTED;
    } else {
        Rprintf("Panic! Get_seq returned FALSE\n");
        *a.status = STATUS_RUN_FAILED;
    }
    return false;
}

// The tables' columns: a block of k_len for every dimension count of the
// neighbour route.
int table_columns() { return k_len * (classification == 1 ? std::max(dim_settings.max_dims, 1) : 1); }

// Integer division, so leftover rows are never held out: with train_n 10 and xvals 3 the step is
// 3, the blocks are rows 0-2, 3-5 and 6-8, and row 9 stays in every fold. xvals must not be 0
// here; cross_validate_and_fit checks that before the first call.
int step_of_folds() { return train_n / xvals; }
int fold_row_count() { return xvals == 1 ? train_n : train_n - step_of_folds(); }

HeldOutBlock block_of_fold(int f)
{
    const int step = step_of_folds();
    if (xvals == 1) return {0, 0, train_n, f};
    return {f * step, (f + 1) * step, fold_row_count(), f};
}

// Advances the stream that the permutations draw from, as the folds begin.
void advance_stream() { genprm(xval_indices, train_n); }

// One fold's own table; null, with the status set, when it cannot be had.
Matrix *fold_table(const FitArguments &a)
{
    Matrix *table =
        make_matrix((uint32_t)number_of_vars, (uint32_t)table_columns(), "Fold results", STORAGE_REGULAR, ALLOC_ZERO);
    if (table == nullptr) *a.status = STATUS_RUN_FAILED;
    return table;
}

// A table to and from the caller's layout, model size fastest.
void hand_out_table(const Matrix *table, double *out)
{
    const uint32_t rows = table->nrow, columns = table->ncol;
    for (uint32_t i = 0; i < rows; i++)
        for (uint32_t j = 0; j < columns; j++) out[(size_t)j * rows + i] = table->data[(size_t)i * columns + j];
}

void take_in_table(const double *in, Matrix *table)
{
    const uint32_t rows = table->nrow, columns = table->ncol;
    for (uint32_t i = 0; i < rows; i++)
        for (uint32_t j = 0; j < columns; j++) table->data[(size_t)i * columns + j] = in[(size_t)j * rows + i];
}

// The folds of the request, each with a table of its own that is added
// into the fit's results: the same sums, in the same order, as one table.
bool cross_validate(const FitArguments &a, FitWork &work, const FitRequest &request)
{
    const FitOptions &o = request.options;
    const bool folds_only = o.mode == FIT_FOLDS_ONLY;
    // the caller's block is fold 0's run, as the only one
    const bool own_block = holds_out_block(o);
    const int first = folds_only && !own_block ? o.first_fold : 0;
    const int last = own_block ? 0 : folds_only && o.last_fold != -1 ? o.last_fold : xvals - 1;
    Matrix *table = fold_table(a);
    if (table == nullptr) return false;
    if (o.advance_stream == 1 || (o.advance_stream == -1 && first == 0)) advance_stream();
    if (folds_only) NAG_status = o.ordered_step_ran;
    // A fold after the first begins at the ceiling the folds before it left.
    if (first > 0) work.ceiling = o.ceiling < 0 ? number_of_vars : o.ceiling;

    for (int f = first; f <= last; f++) {
        if (verbose > 1) Rprintf("Top of xval loop, this is %i of %i\n", f, xvals);
        report_fold(f + 1, own_block ? 1 : xvals);
        xval_ctr = f;
        zero_matrix(table);
        int added = 0;
        const HeldOutBlock block =
            own_block ? HeldOutBlock{o.hold_lower, o.hold_upper, train_n - (o.hold_upper - o.hold_lower), 0}
                      : block_of_fold(f);
        if (!reported(a, run_fold(work, block, table, &added))) return false;
        const size_t cells = element_count(table);
        for (size_t c = 0; c < cells; c++) work.xval_results->data[c] += table->data[c];
        if (request.fold_tables != nullptr) hand_out_table(table, request.fold_tables + (size_t)(f - first) * cells);
        if (request.fold_sizes != nullptr) request.fold_sizes[f - first] = added;
        xval_ctr = f + 1;
    }
    return true;
}

// The model size and k: the core's own choice, or the caller's (given,
// with the pooled table it was made from).
void choose_model(FitWork &work, const FitRequest *given)
{
    if (verbose > 1) {
        Rprintf("Xval result is...\n");
        print_matrix(work.xval_results, PRINT_LABELLED);
        Rprintf("Calling matrix_min with ceiling %ld\n", (long)work.ceiling);
    }
    // the table's columns: k within dimension counts
    if (given == nullptr) {
        int column = 0;
        smallest_misclass_error = matrix_min(work.xval_results, &smallest_misclass_dim, &column, work.ceiling);
        smallest_misclass_k = column % k_len;
        work.chosen_dims = column / k_len + 1;
    } else {
        smallest_misclass_dim = given->options.size - 1;
        smallest_misclass_k = given->options.k_index;
        work.chosen_dims = classification == 1 ? given->options.dims : 1;
        smallest_misclass_error =
            work.xval_results->data[(size_t)smallest_misclass_dim * work.xval_results->ncol +
                                    (size_t)((work.chosen_dims - 1) * k_len + smallest_misclass_k)];
    }
    if (verbose > 1)
        Rprintf("Best rate is with %li dims and %li nn's\n", (long)smallest_misclass_dim + 1,
                (long)work.k_list[smallest_misclass_k]);
}

void replace_missing_test_values()
{
    if (test_n == 0) return;
    const uint32_t columns = test->ncol;
    // Column 0 is no variable, so column c takes substitute c - 1. The selection runs compute the
    // substitutes, so this must follow them; the values change in the caller's own test array.
    for (uint32_t c = 1; c < columns; c++)
        for (int r = 0; r < test_n; r++) {
            double &x = test->data[(size_t)r * columns + c];
            if (x < missing_max) x = missing_values[c - 1];
        }
}

// The last solution computed in this call, or false (with one line) when the
// runs solved nothing: the matrices of an earlier call are gone.
bool have_solution(const FitWork &work)
{
    const bool solved = original_eigenvalues != nullptr && original_eigenvectors != nullptr &&
                        (classification == 1 || work.w_inv_m != nullptr);
    if (!solved) Rprintf("Panic! No solution was computed; nothing to classify with\n");
    return solved;
}

void classify_by_neighbours(const FitArguments &a, FitWork &work)
{
    const int R = (int)original_eigenvectors->nrow;
    // the scores of every dimension asked for, the first one's row kept as
    // the fit state's phi
    work.final_dims = take_score_dims(original_eigenvalues, original_eigenvectors, work.chosen_dims,
                                      dim_settings.weighting, work.dim_scores, work.dim_weights);
    phi = make_matrix((uint32_t)work.final_dims, (uint32_t)R, "My row", STORAGE_REGULAR, ALLOC_ZERO);
    if (phi == nullptr) {
        *a.status = STATUS_RUN_FAILED;
        return;
    }
    // The scores the selection classified this model with.  An all-numeric
    // model's constant column comes last; its score shifts every record alike
    // and is not handed back.
    std::copy(work.dim_scores.begin(), work.dim_scores.end(), phi->data);
    if (verbose > 2) {
        Rprintf("Optimal phi is...\n");
        print_matrix(phi, PRINT_LABELLED);
    }
    const int returned = std::min(R, current_cat_total);
    for (int j = 0; j < returned; j++) a.phi_values[j] = phi->data[j];

    if (work.prior_code != PRIOR_NONE)
        for (int c = 0; c < number_of_classes; c++) priordata[c] = prior->data[(size_t)c * number_of_classes + c];

    int k = work.k_list[smallest_misclass_k];
    const bool has_test = test_n != 0;
    const ScoreDims dims{work.final_dims, (size_t)R, work.dim_weights.data()};
    const int done = classify_records(&Slong_FALSE, training, has_test ? test : training, work.C, &k, &one,
                                      has_test ? &Slong_FALSE : &Slong_TRUE, phi->data, cats_in_var,
                                      cum_cats_this_subset, knots, cost, &work.prior_code, prior, work.error_rates,
                                      misclass_mat, has_test ? &Slong_TRUE : &Slong_FALSE, a.predictions, &one, &zero,
                                      nullptr, increase, &number_of_classes, &verbose, nullptr, false, &dims);
    *a.k = k;
    if (done) {
        if (verbose > 1)
            Rprintf("C  nns %ld, dims %ld, rate is %f\n", (long)k, (long)smallest_misclass_dim + 1,
                    work.error_rates[0]);
    } else {
        Rprintf("Panic! do_nn (2) returned FALSE!\n");
    }
}

void classify_by_discriminant(FitWork &work)
{
    double *rate;
    if (alloc_some_doubles(&rate, 1) != 0) return;
    *rate = 0.0;
    // Without a test set the training rows are classified, as the
    // neighbour branch does.
    discriminant_classes(test_n != 0 ? test : training, original_eigenvalues, original_eigenvectors, work.w_inv_m,
                         cats_in_var, cum_cats_this_subset, smallest_misclass_dim + 1, number_of_vars, knots, cost,
                         prior, rate, misclass_mat, 0, nullptr, nullptr, &work.spread, nullptr);
    work.error_rates[0] = *rate;
    Rprintf("D nns %i, dims %i, rate is %f\n", 0, smallest_misclass_dim + 1, *rate);
}

// Before a final run of its own: the state the folds leave for it.  The
// first fold replaces the missing training entries once (the final run then
// computes its substitutes from the filled array, as after the folds); the
// search run opened by the folds' classifications holds room for every k;
// and when fold 0 added nothing the final run adds nothing either and
// classifies with the last solution of the folds, fold 0's, run again here.
bool prepare_final_only(const FitArguments &a, FitWork &work, const FitRequest &request)
{
    const FitOptions &o = request.options;
    if (o.advance_stream == 1) advance_stream();
    NAG_status = o.ordered_step_ran;
    work.ceiling = o.ceiling;
    if (o.ceiling == 0) {
        Matrix *table = fold_table(a);
        int added = 0;
        if (table == nullptr) return false;
        // its lines were the folds' to print
        const int was_quiet = console_quiet;
        console_quiet = 1;
        const bool done = run_fold(work, block_of_fold(0), table, &added);
        console_quiet = was_quiet;
        if (!reported(a, done)) return false;
    } else {
        if (permute >= 0 && number_of_vars > 0) {
            deal_with_missing_values(training, missing_max, increase, cats_in_var, missing_values);
            insert_missing_values(training, missing_max, missing_values);
        }
        if (classification == 1 && !reserve_search_run(work.k_list, k_len)) {
            *a.status = STATUS_RUN_FAILED;
            return false;
        }
    }
    if (request.fold_tables != nullptr) take_in_table(request.fold_tables, work.xval_results);
    choose_model(work, &request);
    return true;
}

void write_back_types(const FitArguments &a)
{
    for (int i = 0; i < number_of_vars; i++) a.increase[i] = increase[i];
}

}  // namespace

double matrix_min(Matrix *M, int *row_out, int *column_out, int ceiling)
{
    const int rows = ceiling < 0 || ceiling > (int)M->nrow ? (int)M->nrow : ceiling;
    double best = 0.0;
    int best_row = 0, best_column = 0;
    bool seen = false;
    for (int i = 0; i < rows; i++)
        for (uint32_t j = 0; j < M->ncol; j++) {
            const double x = M->data[(size_t)i * M->ncol + j];
            // The strict comparison keeps the first of equal rates. Rows go by model size, so with
            // 5 and 3 in row 0 and 3 and 4 in row 1 the result is row 0, column 1: the smaller
            // model.
            if (!seen || x < best) {
                best = x;
                best_row = i;
                best_column = (int)j;
                seen = true;
            }
        }
    if (row_out != nullptr) *row_out = best_row;
    if (column_out != nullptr) *column_out = best_column;
    return best;
}

void cross_validate_and_fit(const FitArguments &a, FitWork &work, const FitRequest &request)
{
    work.xval_results = make_matrix((uint32_t)number_of_vars, (uint32_t)table_columns(), "Xval results",
                                    STORAGE_REGULAR, ALLOC_ZERO);
    if (work.xval_results == nullptr) {
        *a.status = STATUS_RUN_FAILED;
        return;
    }
    if (xvals < 1) {
        if (verbose > 1) Rprintf("Hmmmm....no variable made it in. Guess the biggest?\n");
        *a.status = STATUS_NO_FOLDS;
        return;
    }
    const FitOptions &o = request.options;
    if (o.mode == FIT_FINAL_ONLY) {
        if (!prepare_final_only(a, work, request)) return;
    } else {
        if (!cross_validate(a, work, request)) return;
        if (o.mode == FIT_FOLDS_ONLY) {
            write_back_types(a);
            return;
        }
        choose_model(work, nullptr);
    }

    xval_indices = nullptr;
    train_n_effective = train_n;
    if (verbose > 0) Rprintf("Now making final call with all data\n");
    report_final_fit();
    int chosen_k = work.k_list[smallest_misclass_k];
    if (!reported(a, run_selection(work, smallest_misclass_dim + 1, 0, fold_row_count(), 1, &chosen_k, 1, nullptr)))
        return;
    work.final_size = am_i_in_ctr;
    if (verbose > 2) print_matrix(work.C, PRINT_LABELLED);

    if (!have_solution(work)) {
        *a.status = STATUS_RUN_FAILED;
        return;
    }
    replace_missing_test_values();
    misclass_mat = make_matrix((uint32_t)number_of_classes, (uint32_t)number_of_classes, "Misclass mat",
                               STORAGE_REGULAR, ALLOC_NONE);
    if (misclass_mat == nullptr) {
        *a.status = STATUS_RUN_FAILED;
        return;
    }
    misclass_mat->data = a.misclass;

    if (classification == 1)
        classify_by_neighbours(a, work);
    else
        classify_by_discriminant(work);
}
