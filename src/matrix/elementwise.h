// Element operations, reductions, comparisons and dot products.
#ifndef ZELMOR_MATRIX_ELEMENTWISE_H
#define ZELMOR_MATRIX_ELEMENTWISE_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

int scalar_multiply(Matrix *A, Matrix *result, double x);
int matrix_add(Matrix *A, Matrix *B, Matrix *result, int operation);   // 2 subtracts
int matrix_ridge(Matrix *M, double x);
int invert_diagonal(Matrix *M);
int divide_by_root_before_and_after(Matrix *A, Matrix *D);
int change_to_the_identity(Matrix *M);

double matrix_sum(Matrix *M);
double matrix_mean(Matrix *M);
double sum_of_squares(Matrix *M);
double norm_of_difference(Matrix *a, Matrix *b);
int matrices_equal(Matrix *A, Matrix *B, double tolerance, double *largest);
int is_symmetric(Matrix *M);

double dot(double *p, double *q, int step_p, int step_q, int count);
double matdot(Matrix *A, int selector_a, int index_a, Matrix *B, int selector_b, int index_b);
// matrix_multiply_all_regular fills each product element from one call, passing DIM_ROW or
// DIM_COLUMN as selectors and 0-based indices. With TRANSPOSE_FIRST, element (2, 3) of the product
// comes from column 2 of A and column 3 of B, since only A is turned.
double madtot(Matrix *A, int selector_a, int index_a, Matrix *B, int selector_b, int index_b);

#ifdef __cplusplus
}
#endif

#endif
