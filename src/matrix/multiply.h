// Products of regular and packed matrices with any transposition.
#ifndef ZELMOR_MATRIX_MULTIPLY_H
#define ZELMOR_MATRIX_MULTIPLY_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NO_TRANSPOSE = 0, TRANSPOSE_FIRST = 1, TRANSPOSE_SECOND = 2, TRANSPOSE_BOTH = 3 };

// Diagnostic switch: 4 traces every element of the all-regular A*B product.
extern int bose;

int matrix_multiply(Matrix *A, Matrix *B, Matrix *P, signed char transpose);
int matrix_multiply_all_regular(Matrix *A, Matrix *B, Matrix *P, signed char transpose);
int set_up_vector(Matrix *M, int selector, uint32_t index, double *out);

#ifdef __cplusplus
}
#endif

#endif
