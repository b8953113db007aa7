/*
 * Prepares the globals and the row list for one selection run and starts it. A fold first sets its
 * held-out bounds and training row count, which are globals, so two folds cannot run at the same
 * time.
 */
#include "fit/fold_run.h"

#include "fit/selection.h"
#include "scoring/work_matrices.h"
#include "state/fit_state.h"

bool run_selection(FitWork &work, int quit_dim, int run_permute, int row_count, int run_k_len, int *run_k_list,
                   int loop_number, Matrix *results)
{
    best_variable = -1;
    am_i_in_ctr = 0;
    return get_sequence_of_solutions(quit_dim, number_of_vars, run_permute, row_count, work.fold_rows, improvement,
                                     run_k_len, run_k_list, cats_in_var, cum_cats_this_subset, work.C,
                                     &original_eigenvectors, &work.w_inv_m, work.class_counts, loop_number,
                                     results, &work.ceiling, cost, prior, work.prior_code, number_of_classes,
                                     work.error_rates, 0, increase, once_out_always_out) != 0;
}

bool run_fold(FitWork &work, const HeldOutBlock &block, Matrix *table, int *added)
{
    const bool holds_out = block.lower < block.upper;
    xval_lower = block.lower;
    xval_upper = block.upper;
    // 100 rows with the block 20 to 30 held out leave 90.
    train_n_effective = holds_out ? train_n - (block.upper - block.lower) : train_n;
    int filled = 0;
    // With lower >= upper every r passes one of the two tests, so all train_n rows are listed and
    // fold_rows needs room for them.
    for (int r = 0; r < train_n; r++)
        if (r < block.lower || r >= block.upper) work.fold_rows[filled++] = r;
    const bool done =
        run_selection(work, -1, permute, block.row_count, k_len, work.k_list, block.loop_number, table);
    *added = am_i_in_ctr;
    return done;
}
