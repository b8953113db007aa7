// Reading matrices from text files that the caller has opened: plain tables
// of numbers, the layout in which R and S print a matrix (bracketed labels,
// wide matrices in blocks), tables of words, and a matrix with one row or
// column split off as a response.  The readers read through the caller's
// stream and never close it.
#ifndef ZELMOR_MATRIX_READERS_H
#define ZELMOR_MATRIX_READERS_H

#include <stdint.h>
#include <stdio.h>

#include "matrix/copy.h"   // DIM_ROW, DIM_COLUMN
#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Newline bytes from offset to the end of the file; the position is kept.  Returns 0.
int count_lines(FILE *file, Slong offset, uint32_t *count);

// Rows and columns of a printed matrix, from the last labels of the file:
// 0 when both were found, 1 without a row label, 2 without a header line.
int get_S_format_dimension(FILE *file, uint32_t *rows, uint32_t *columns);

// Shapes m from the text at the stream's position and attaches a new array:
// 0; -1 when the array was not obtained; -10 when a printed matrix has no
// findable dimensions.  Values that are missing or cannot be read are NaN.
int read_matrix(Matrix *m, FILE *file);

// A table of words into a character matrix with its char_width set: 0; 1 when
// a word was cut to char_width; -1 when an allocation failed.
int read_char_matrix(Matrix *m, FILE *file);

// Reads X and moves its row (mode DIM_ROW) or column (DIM_COLUMN) number
// index into the column y: 0; the failure of the read or of the extraction;
// -1 when an allocation failed; -7 for any other mode.
int read_X_and_y(Matrix *X, Matrix *y, FILE *file, int mode, int index);

#ifdef __cplusplus
}
#endif

#endif
