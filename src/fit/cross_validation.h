// The cross-validation over blocks of training rows, the choice of model size
// and k, the final selection run on all rows and the final classification.
#ifndef ZELMOR_FIT_CROSS_VALIDATION_H
#define ZELMOR_FIT_CROSS_VALIDATION_H

#include "fit/fit_options.h"
#include "fit/fit_setup.h"
#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Smallest element of the first `ceiling` rows (all rows when ceiling is
// negative or beyond the row count), the first one met on ties; its row and
// column go through the pointers that are not null.  0.0 at (0, 0) when
// nothing is searched.
double matrix_min(Matrix *M, int *row_out, int *column_out, int ceiling);

#ifdef __cplusplus
}
#endif

// Everything after the set-up: folds, model choice, final run, final
// classification, or the part of it that the request's mode names; writes
// the results and *a.status.
void cross_validate_and_fit(const FitArguments &a, FitWork &work, const FitRequest &request);

#endif
