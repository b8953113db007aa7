// The sweep operator and the inversions built on it, inversion of a packed
// upper triangle, Cholesky factorisation, Gram-Schmidt orthonormalisation and
// least squares by QR.  Every pivot is compared with 1e-10.
#ifndef ZELMOR_MATRIX_SWEEP_H
#define ZELMOR_MATRIX_SWEEP_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sweeps the columns whose mask entry is non-zero (all of them for a null mask).
int sweep(Matrix *M, int *mask);
int sweep_all_but_last(Matrix *M);
int matrix_invert(Matrix *A, Matrix *out, int flag);
// flag 1 leaves the last row and column out.
int invert_upper_triangle(Matrix *U, Matrix *out, int flag);
int Cholesky(Matrix *A, Matrix *out);
// -1 when every column was orthonormalised, else the first dependent column.
int gs(Matrix *X, Matrix *Q, Matrix *R, uint32_t limit);
// A non-zero reuse keeps the work matrices of the last call (same n and p).
int regress_ls(Matrix *X, Matrix *y, Matrix *beta, Matrix *variances, int reuse);
// Row i is divided by weights[i], giving it the weight 1/w_i^2.
int regress_wls(Matrix *X, Matrix *y, Matrix *weights, Matrix *variances, Matrix *beta,
                Matrix *Xw, Matrix *yw, int reuse);

#ifdef __cplusplus
}
#endif

#endif
