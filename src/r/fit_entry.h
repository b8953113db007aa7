// The fitting entry point, called from R through .C with thirty arguments.
//
// status on return: 0 the fit completed; -1 a selection run failed (or the
// runs computed no solution to classify with); -2 xvals below 1; -3 bad
// input, refused with one line before anything was changed; -4 the user
// interrupted the fit (one line; nothing of the fit is kept); -5 the fit
// broke off, out of memory or on an internal fault (one line; nothing of the
// fit is kept).  An R error raised inside the fit goes on as R's error once
// the fit has cleaned up.
#ifndef ZELMOR_R_FIT_ENTRY_H
#define ZELMOR_R_FIT_ENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

void ord(double *training_data, int *train_n, int *number_of_columns, double *test_data, int *test_n,
         void *unused5, int *predictions, double *C, double *phi_values, int *number_of_classes, int *xvals,
         int *increase, int *permute, int *permute_tail, double *ridge, double *knot_values, int *k_len,
         int *k_list, int *k, int *classification, double *improvement, int *cats_in_var, int *class_counts,
         double *misclass, void *unused24, int *once_out_always_out, int *prior_code, double *priordata,
         int *verbose, int *status);

// The R interface's own entry: ord's thirty arguments, then the option
// slots, the per-fold out-arrays and the costs of fit/fit_options.h.  Without options
// (null) it is ord.  In mode 1 (folds only) nothing is kept and only the
// fold arrays, the type codes and status are written.
void zelmor_fit(double *training_data, int *train_n, int *number_of_columns, double *test_data, int *test_n,
                void *unused5, int *predictions, double *C, double *phi_values, int *number_of_classes,
                int *xvals, int *increase, int *permute, int *permute_tail, double *ridge, double *knot_values,
                int *k_len, int *k_list, int *k, int *classification, double *improvement, int *cats_in_var,
                int *class_counts, double *misclass, void *unused24, int *once_out_always_out, int *prior_code,
                double *priordata, int *verbose, int *status, int *options, double *fold_tables,
                int *fold_sizes, double *costs);

#ifdef __cplusplus
}
#endif

#endif
