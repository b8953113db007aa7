// One forward stepwise selection run: from an empty model, one variable per
// stage, each stage trying every remaining variable as a candidate.
#ifndef ZELMOR_FIT_SELECTION_H
#define ZELMOR_FIT_SELECTION_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the run ended by one of its stopping rules; 0 when the scoring or the
// classifier failed, or when the user interrupted (call_interrupted is then set).
int get_sequence_of_solutions(int quit_dim, int number_of_vars, int permute, int row_count, int *row_list,
                              double improvement, int k_len, int *k_list, int *cats_in_var,
                              int *cum_cats_this_subset, Matrix *C, Matrix **eigenvector_holder,
                              Matrix **w_inv_m_holder, int *class_counts, int loop_number, Matrix *xval_results,
                              int *ceiling, Matrix *cost, Matrix *prior, int prior_code, int number_of_classes,
                              double *error_rates, int discriminant_option, int *increase,
                              int *once_out_always_out);

#ifdef __cplusplus
}
#endif

#endif
