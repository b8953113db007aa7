// The products of the factor carried in entry order, taken over many columns
// at once: each element's terms in the order, and with the roundings, of R's
// reference BLAS (dgemm, dtrsm) on the columns one block at a time, so that a
// batch gives the bits of the per-block calls it replaces.
#ifndef ZELMOR_SCORING_CROSS_PRODUCTS_H
#define ZELMOR_SCORING_CROSS_PRODUCTS_H

#include <cstddef>

// out[a][c] -= sum over l of X[l][a] P[l][c], the terms taken in row order l
// = 0 .. rows-1, for a < q and columns c in [first, end): X is rows x q
// (row-major), P rows x ... and out q x ... row-major with strides ldp, ldo.
void subtract_cross(const double *X, int q, int rows, const double *P, size_t ldp, double *out, size_t ldo,
                    size_t first, size_t end);

// Solves Y L = B in place for the q rows of B (q x ..., stride ldb) over the
// columns [first, end), L q x q upper triangular, column-major: dtrsm's
// right-side, upper, untransposed, non-unit solve, row by row.
void solve_rows_upper(const double *L, int q, double *B, size_t ldb, size_t first, size_t end);

// t[i] -= a[i] x for i < n, each product rounded before it is subtracted
// (a back-substitution's step, as a scalar loop takes it).
void subtract_scaled(double *t, const double *a, double x, int n);

#endif
