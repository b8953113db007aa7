// Diagnostic printing of matrices on the R console.
#ifndef ZELMOR_MATRIX_PRINT_H
#define ZELMOR_MATRIX_PRINT_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flag bits of print_matrix; 0x02 and 0x04 mean nothing.
enum {
    PRINT_TRANSPOSE = 0x01,
    PRINT_LABELLED = 0x08,
    PRINT_NO_WRAP = 0x10,
    PRINT_NO_NAME = 0x20,
    PRINT_WIDE = 0x40,
    PRINT_INTEGER = 0x80
};

int print_matrix(Matrix *M, unsigned char flags);
int print_char_matrix(Matrix *M);
int print_columns(Matrix *a, Matrix *b);

#ifdef __cplusplus
}
#endif

#endif
