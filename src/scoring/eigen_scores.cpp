#include "scoring/eigen_scores.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <R.h>
#include <R_ext/Lapack.h>

#include "state/fit_state.h"
#include "matrix/copy.h"
#include "matrix/elementwise.h"
#include "matrix/print.h"
#include "scoring/cached_tables.h"
#include "scoring/discriminant_scaling.h"
#include "scoring/entry_factor.h"
#include "scoring/low_rank.h"
#include "scoring/margins.h"
#include "scoring/ordered.h"
#include "scoring/permutation.h"
#include "scoring/table_cache.h"
#include "scoring/work_matrices.h"

namespace {

// The eigenproblem through its low rank.  A candidate's solution (candidate
// >= 0) yields its eigenvalues, extending the model's factor when it serves;
// the model's own solution yields the eigenvectors too and keeps its factor
// for the next stage.
int solve_by_low_rank(Matrix *margins, const SolutionLayout &layout, const int *class_counts, int candidate,
                      Matrix *eigenvalues, Matrix *eigenvecs)
{
    LowRankScratch &scratch = solution_factors.scratch;
    int info = factor_solution(w, ridge, candidate, layout.starts, layout.cats, layout.constant, layout.vouched,
                               scratch);
    if (info == 0) info = solve_low_rank(margins, class_counts, eigenvalues, eigenvecs, candidate < 0, scratch);
    if (info != 0) return info;
    if (candidate < 0) keep_model_factor(scratch, w, ridge, layout.constant, layout.from_cache);
    if (NAG_status != 0) Rprintf("Eigen NAG status is %li\n", (long)NAG_status);
    return 0;
}

// Zeroes the rows and columns start .. start + count - 1 of W.
void zero_rows_of(Matrix *W, int start, int count)
{
    const size_t e = W->ncol;
    for (int r = start; r < start + count; r++)
        for (size_t c = 0; c < e; c++) W->data[(size_t)r * e + c] = W->data[c * e + (size_t)r] = 0.0;
}

void set_diagonal(Matrix *M, int k, double value)
{
    if (M != nullptr) M->data[(size_t)k * M->ncol + (size_t)k] = value;
}

void refresh_priors(Matrix *prior_matrix, int code, int classes, const int *class_counts)
{
    if (priordata == nullptr) return;
    if (code == PRIOR_GIVEN) {
        for (int k = 0; k < classes; k++) set_diagonal(prior_matrix, k, priordata[k]);
        return;
    }
    if (code != PRIOR_FREQUENCIES && code != PRIOR_EQUAL) return;
    for (int k = 0; k < classes; k++) {
        const double p = code == PRIOR_EQUAL ? 1.0 / classes : class_counts[k] / (double)train_n_effective;
        priordata[k] = p;
        set_diagonal(prior_matrix, k, p);
    }
}

}  // namespace

int get_a_solution(int permutation_number, int *perm, int shuffle_length, int candidate,
                   Matrix *margins, Matrix *X, int *cats, int *starts, double **knots,
                   int *class_counts, Matrix *eigenvalues, Matrix *eigenvecs, Matrix *w_inv_m,
                   double ridge_unused, int classification_code, int variables,
                   int variables_in_play, int cat_total, Matrix **prior_slot, int prior_code,
                   int classes, int first_solution, int reduced_basis, int *types,
                   int release_only)
{
    if (release_only) return 0;

    const bool permuted = permutation_number != 0;
    if (permuted) {
        genprm(perm, shuffle_length);
    } else if (first_solution) {
        for (int i = 0; i < train_n; i++) perm[i] = i;
    }
    const int p = permuted && candidate != -1 ? candidate : PERMUTE_NONE;

    Matrix *prior_matrix = prior_slot != nullptr ? *prior_slot : nullptr;
    if (!fill_margin_holder_from_cache(margins, perm, p, X, cats, knots, starts, class_counts, types))
        fill_margin_holder(margins, perm, p, X, cats, knots, starts, class_counts, types);
    refresh_priors(prior_matrix, prior_code, classes, class_counts);

    // The tables hold the constant column when the caller made room for it
    // (an all-numeric set): one column beyond the variables' own.
    SolutionLayout layout{cats, starts, (int)margins->ncol == category_columns(cats, -1) + 1, false, false};
    const bool low_rank = classification_code == 1 && ridge > 0.0 && !ordered_in_play(types) &&
                          low_rank_applies(classes, (int)w->nrow, class_counts);
    const bool factored = classification_code == 1 ? low_rank
                                                   : candidate >= 0 && types[candidate] == VAR_NUMERIC &&
                                                         !(reduced_basis && variables_in_play > 1);
    // A candidate whose model's factor the table cache vouches for needs only
    // its own rows and columns of W.
    bool vouched = factored && model_factor_vouched(candidate, ridge);
    // The discriminant scaling takes the model's (W + ridge I)^-1 M' from the
    // factor carried in entry order where it holds the model: no W to fill.
    const bool carried = classification_code != 1 && !permuted && candidate < 0 &&
                         !(reduced_basis && variables_in_play > 1) && entry_factor_holds_model(types, cat_total);
    if (carried) {
        if (layout.constant) append_constant_margins(margins, class_counts);
        discriminant_scaling(permutation_number, eigenvalues, eigenvecs, w_inv_m, prior_matrix, candidate, variables,
                             variables_in_play, cat_total, reduced_basis, types, layout);
        return 1;
    }
    zero_tables_for_solution(classification_code == 1 && !low_rank);
    if (permuted) {
        // W accumulates; the refill must not see the previous fit.
        if (vouched) {
            zero_rows_of(w, starts[candidate], cats[candidate]);
        } else {
            if (!low_rank) zero_matrix(u);
            zero_matrix(w);
        }
    }
    if (vouched && !fill_w_from_cache(X, knots, cats, starts, margins, p, perm, types, candidate)) {
        vouched = false;   // the fill declined before writing; only the candidate's rows were cleared
        if (permuted) zero_matrix(w);
    }
    if (!vouched) {
        layout.from_cache = fill_w_from_cache(X, knots, cats, starts, margins, p, perm, types);
        if (!layout.from_cache) fill_w(X, knots, cats, starts, margins, p, perm, types);
    }
    layout.vouched = vouched;

    if (classification_code != 1) {
        if (layout.constant) append_constant_column(margins, w, nullptr, class_counts);
        // its failure is reported there and does not fail the solution
        discriminant_scaling(permutation_number, eigenvalues, eigenvecs, w_inv_m, prior_matrix, candidate, variables,
                             variables_in_play, cat_total, reduced_basis, types, layout);
        return 1;
    }

    int result;
    if (low_rank) {
        // U, of rank at most the number of classes, is never formed.
        if (layout.constant) append_constant_column(margins, w, nullptr, class_counts);
        result = solve_by_low_rank(margins, layout, class_counts, candidate, eigenvalues, eigenvecs);
    } else {
        fill_u(X, cats, starts, class_counts, margins);   // an empty class is reported there; the solve goes on
        if (layout.constant) append_constant_column(margins, w, u, class_counts);
        result = do_the_eigen_thing(eigenvalues, eigenvecs, ridge, nullptr, nullptr);
    }
    if (result != 0) {
        Rprintf("Panic! do_eigen_result was %i\n", result);
        return 0;
    }
    return 1;
}

int do_the_eigen_thing(Matrix *eigenvalues, Matrix *eigenvecs, double ridge_value, Matrix *, Matrix *)
{
    // LAPACK refuses a leading dimension or work length below 1, even for an
    // empty problem (every variable in play without columns).
    const uint32_t work_count = 3u * (uint32_t)std::max({(int)u->nrow, number_of_classes, 1});
    double *work = solver_work_space(work_count);
    if (work == nullptr) return -1;

    matrix_copy(global_copy_of_u, u);
    if (!(ridge_value > 0.0)) {
        matrix_copy(global_copy_of_w, w);
        Rprintf("Sorry; ridge currently required to be != 0!\n");
        return -1;
    }
    matrix_ridge(w, ridge_value);
    matrix_copy(global_copy_of_w, w);

    // U and W are symmetric with both triangles filled, so the row-major
    // arrays read as column-major are the same matrices.
    const int itype = 1, n = (int)u->nrow, lda = std::max((int)u->nrow, 1), ldb = std::max((int)w->nrow, 1);
    const int lwork = (int)work_count;
    int info = 0;
    F77_CALL(dsygv)(&itype, "V", "U", &n, u->data, &lda, w->data, &ldb, eigenvalues->data, work, &lwork,
                    &info FCONE FCONE);

    if (info != 0) {
        print_matrix(global_copy_of_u, PRINT_LABELLED);
        print_matrix(global_copy_of_w, PRINT_LABELLED);
        return info;
    }
    // Column j of LAPACK's result is row j here.  Sharing U's array means a
    // later fit that refills U shows through this matrix too.
    eigenvecs->data = u->data;
    if (eigenvecs->nrow == 1) eigenvecs->data[0] = 1.0;
    if (NAG_status != 0) Rprintf("Eigen NAG status is %li\n", (long)NAG_status);
    return 0;
}

int adjust_column(int j, Matrix *X, int type, double **knots, int number_of_knots, Matrix *score_row)
{
    const int start = cum_cats_this_subset[j];
    for (uint32_t i = 0; i < X->nrow; i++) {
        double &x = X->data[(size_t)i * X->ncol + (size_t)j + 1];
        if (type != VAR_NUMERIC) {
            // a code outside the score row is left as it is
            const double column = start + std::trunc(x);
            if (x > -1.0 && column < (double)element_count(score_row)) x = score_row->data[(size_t)column];
            continue;
        }
        double sum = 0.0;
        for (int q = 0; q < number_of_knots; q++) {
            const double d = x - knots[j][q];
            if (!(d > 0.0)) break;
            sum += d;
            if (verbose > 1)
                Rprintf("Obs %ld: # %f - knot (%ld) %f  makes temp %f\n", (long)i, x, (long)q, d, sum);
        }
        x = sum;
    }
    forget_cached_tables();   // the column's sums are no longer those of X
    return 1;
}
