// Running (provisional) means and variances, the median absolute deviation,
// and centring and scaling of matrix rows.
#ifndef ZELMOR_SUPPORT_ROW_STATS_H
#define ZELMOR_SUPPORT_ROW_STATS_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Modes of provisional_means; any other value updates without counting.
enum { MEANS_ADD = -3, MEANS_FINISH = -1, MEANS_FINISH_AND_KEEP = -2 };

int provisional_means(double *x, int n, int mode, double *means, double *sums);
double compute_mad(double *x, int n, int *status);
int scale_matrix_rows(Matrix *M, int centre, int scale, Matrix *include, int given, double *means,
                      double *sds);
int scale_matrix_rows_with_mad(Matrix *M, Matrix *include, double *mads);

#ifdef __cplusplus
}
#endif

#endif
