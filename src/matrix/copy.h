// Copying whole matrices, parts and transposes; R's column-major arrays;
// taking a row, column or diagonal out as a vector.
#ifndef ZELMOR_MATRIX_COPY_H
#define ZELMOR_MATRIX_COPY_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Selector codes, shared with the products and dot products.
enum { DIM_ROW = 1, DIM_COLUMN = 2, DIM_DIAGONAL = 3 };

int matrix_copy(Matrix *destination, Matrix *source);
int matrix_duplicate(Matrix *destination, Matrix *source);
int matrix_copy_portion(Matrix *destination, Matrix *source, int nrows, int *rows, int ncols,
                        int *cols);
int matrix_copy_transpose(Matrix *destination, Matrix *source);
int transpose_S_matrix(Matrix *M, double *array);
int untranspose_S_matrix(double *array, Matrix *M);
int matrix_extract(Matrix *M, int selector, uint32_t index, Matrix *out, int exclude);

#ifdef __cplusplus
}
#endif

#endif
