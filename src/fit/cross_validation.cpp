/*
 * Picks the model size and k whose error rates, summed over held-out blocks of training rows, are
 * smallest, then repeats the selection up to that size and classifies the test rows, or the
 * training rows when there is no test set. Results pass through the fit state and FitWork: the
 * folds fill xval_results and the ceiling, matrix_min turns them into smallest_misclass_dim and
 * smallest_misclass_k, and the last run leaves the eigenvectors that the classification reads.
 * set_up_fit must have succeeded first, and a selection run that fails writes a.status and ends
 * the call.
 */
#include "fit/cross_validation.h"

#include <algorithm>

#include <R.h>

#include "classify/discriminant.h"
#include "classify/search.h"
#include "state/fit_state.h"
#include "support/progress.h"
#include "fit/selection.h"
#include "matrix/copy.h"
#include "matrix/print.h"
#include "scoring/eigen_scores.h"
#include "scoring/permutation.h"
#include "scoring/work_matrices.h"
#include "support/interrupt.h"

namespace {

enum { STATUS_DONE = 0, STATUS_RUN_FAILED = -1, STATUS_NO_FOLDS = -2, STATUS_INTERRUPTED = -4 };

// A run that returned 0: broken, or stopped by the user.
void report_failed_run(const FitArguments &a)
{
    // The selection returns 0 for an interrupt and for a failure alike; this flag tells them
    // apart, so it is tested first.
    if (call_interrupted) {
        Rprintf("Fit interrupted by the user\n");
        *a.status = STATUS_INTERRUPTED;
        return;
    }
    Rprintf("Panic! Get_seq returned FALSE\n");
    *a.status = STATUS_RUN_FAILED;
}

// A quit_dim of -1 sets no size limit, since the selection compares it for equality with a model
// size that starts at 1. With results null the selection skips classifying each new model.
bool run_selection(const FitArguments &a, FitWork &work, int quit_dim, int run_permute, int row_count,
                   int run_k_len, int *run_k_list, int loop_number, Matrix *results)
{
    best_variable = -1;
    am_i_in_ctr = 0;
    if (get_sequence_of_solutions(quit_dim, number_of_vars, run_permute, row_count, work.fold_rows, improvement,
                                  run_k_len, run_k_list, cats_in_var, cum_cats_this_subset, work.C,
                                  &original_eigenvectors, &work.w_inv_m, work.class_counts, loop_number, results,
                                  &work.ceiling, cost, prior, work.prior_code, number_of_classes, work.error_rates, 0,
                                  increase, once_out_always_out))
        return true;
    report_failed_run(a);
    return false;
}

// Integer division, so leftover rows are never held out: with train_n 10 and xvals 3 the step is
// 3, the blocks are rows 0-2, 3-5 and 6-8, and row 9 stays in every fold. xvals must not be 0
// here; cross_validate_and_fit checks that before the first call.
int step_of_folds() { return train_n / xvals; }
int fold_row_count() { return xvals == 1 ? train_n : train_n - step_of_folds(); }

bool cross_validate(const FitArguments &a, FitWork &work)
{
    const int step = step_of_folds();
    xval_lower = 0;
    // A single fold holds nothing out: the empty block from 0 to 0 lets every row pass the test
    // below.
    if (xvals == 1) {
        xval_upper = 0;
        train_n_effective = train_n;
    } else {
        xval_upper = step;
        train_n_effective = train_n - step;
    }
    // Only advances the stream that the permutations draw from.
    genprm(xval_indices, train_n);

    xval_ctr = 0;
    for (int f = 0; f < xvals; f++) {
        if (verbose > 1) Rprintf("Top of xval loop, this is %i of %i\n", f, xvals);
        report_fold(f + 1, xvals);
        int filled = 0;
        for (int r = 0; r < train_n; r++)
            if (r < xval_lower || r >= xval_upper) work.fold_rows[filled++] = r;
        // The fold number steers the ceiling: run 0 sets it, and later runs stop once past it and
        // can lower it when xval_ceiling_ind is -1.
        if (!run_selection(a, work, -1, permute, fold_row_count(), k_len, work.k_list, f, work.xval_results))
            return false;
        // Moved only after the run, because the selection passes both bounds from the fit state to
        // its neighbour search.
        xval_lower += step;
        xval_upper += step;
        xval_ctr = f + 1;
    }
    return true;
}

void choose_model(FitWork &work)
{
    if (verbose > 1) {
        Rprintf("Xval result is...\n");
        print_matrix(work.xval_results, PRINT_LABELLED);
        Rprintf("Calling matrix_min with ceiling %ld\n", (long)work.ceiling);
    }
    // Rows from the ceiling on may lack the rates of some folds or still hold their initial zeros,
    // and such low sums would win if they were searched.
    smallest_misclass_error =
        matrix_min(work.xval_results, &smallest_misclass_dim, &smallest_misclass_k, work.ceiling);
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
    phi = make_matrix(1, (uint32_t)R, "My row", STORAGE_REGULAR, ALLOC_ZERO);
    if (phi == nullptr) {
        *a.status = STATUS_RUN_FAILED;
        return;
    }
    // The scores the selection classified this model with.  An all-numeric
    // model's constant column comes last; its score shifts every record alike
    // and is not handed back.
    if (R >= 1) matrix_extract(original_eigenvectors, DIM_ROW, (uint32_t)score_row_of(R), phi, 0);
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
    // Without a test set the training rows are both the neighbours and the records classified; the
    // flag after the k count is then true, as in the selection's own do_nn call.
    const int done =
        do_nn(&Slong_FALSE, training, has_test ? test : training, work.C, &k, &one,
              has_test ? &Slong_FALSE : &Slong_TRUE, phi->data, cats_in_var, cum_cats_this_subset, knots, cost,
              &work.prior_code, prior, work.error_rates, misclass_mat, has_test ? &Slong_TRUE : &Slong_FALSE,
              a.predictions, &one, &zero, nullptr, increase, &number_of_classes, &verbose);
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

void cross_validate_and_fit(const FitArguments &a, FitWork &work)
{
    // Row m - 1 sums the error rates of the models with m variables, with a column per candidate
    // k. The runs add to it, so it must start at zero.
    work.xval_results = make_matrix((uint32_t)number_of_vars, (uint32_t)k_len, "Xval results", STORAGE_REGULAR,
                                    ALLOC_ZERO);
    if (work.xval_results == nullptr) {
        *a.status = STATUS_RUN_FAILED;
        return;
    }
    if (xvals < 1) {
        if (verbose > 1) Rprintf("Hmmmm....no variable made it in. Guess the biggest?\n");
        *a.status = STATUS_NO_FOLDS;
        return;
    }
    if (!cross_validate(a, work)) return;
    choose_model(work);

    xval_indices = nullptr;
    train_n_effective = train_n;
    if (verbose > 0) Rprintf("Now making final call with all data\n");
    report_final_fit();
    int chosen_k = work.k_list[smallest_misclass_k];
    // The row is zero-based: row 2 asks for 3 variables. Loop number 1 rather than 0 keeps this
    // run from setting the ceiling afresh.
    if (!run_selection(a, work, smallest_misclass_dim + 1, 0, fold_row_count(), 1, &chosen_k, 1, nullptr)) return;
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
    // The matrix was made without data of its own, so what the classifiers write to it lands
    // directly in the caller's array.
    misclass_mat->data = a.misclass;

    if (classification == 1)
        classify_by_neighbours(a, work);
    else
        classify_by_discriminant(work);
}
