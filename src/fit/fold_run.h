// One cross-validation fold: a selection run on the training rows outside a
// held-out block, classifying the block after each addition.  The fit's own
// folds and any other caller that measures a selection on held-out rows
// share it.
#ifndef ZELMOR_FIT_FOLD_RUN_H
#define ZELMOR_FIT_FOLD_RUN_H

#include "fit/fit_setup.h"
#include "matrix/matrix.h"

// One selection run of the fit set up in `work` (get_sequence_of_solutions
// with the fit's settings); false when the run failed or was interrupted.
bool run_selection(FitWork &work, int quit_dim, int run_permute, int row_count, int run_k_len, int *run_k_list,
                   int loop_number, Matrix *results);

struct HeldOutBlock {
    int lower, upper;   // rows lower <= r < upper of the training array; none when lower >= upper,
                        // and every row is then classified by the others
    int row_count;      // the leading entries of the row list a permutation shuffles
    int loop_number;    // 0: the run sets the fit's ceiling; other values respect it
};

// The run with permute and the fit's k list; table (number_of_vars x k_len,
// zeroed by the caller) receives in row d - 1 the error rates of the model
// of d variables.  *added: the variables the run added.  False when the run
// failed or was interrupted.
bool run_fold(FitWork &work, const HeldOutBlock &block, Matrix *table, int *added);

#endif
