// The Matrix record: a named two-dimensional array with its storage kind,
// and the routines that make, clear, address and release matrices.
#ifndef ZELMOR_MATRIX_MATRIX_H
#define ZELMOR_MATRIX_MATRIX_H

#include <stddef.h>
#include <stdint.h>

#include "support/alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MATRIX_NAME_SIZE 40   // 39 characters and the NUL

// Storage kinds.  The three packed kinds share one layout: element (i, j)
// with j <= i sits at i(i+1)/2 + j; UPPER reads it as (j, i), SYMMETRIC as both.
enum {
    STORAGE_REGULAR = 0,    // dense row-major doubles
    STORAGE_UPPER = 1,
    STORAGE_LOWER = 2,
    STORAGE_SYMMETRIC = 3,
    STORAGE_CHAR = 4,       // row-major pointers to strings of char_width chars
    STORAGE_LONG = 5        // row-major 32-bit integers
};

// Allocation modes of the constructors; any value other than these two
// allocates without clearing (ALLOC_DATA).
enum { ALLOC_NONE = 0, ALLOC_DATA = 1, ALLOC_ZERO = 2 };

struct Matrix {
    double *data;           // int32_t* for STORAGE_LONG, char** for STORAGE_CHAR
    uint32_t nrow;
    uint32_t ncol;
    int32_t storage;
    union {
        int32_t *column_mask;   // numeric kinds: non-zero flag = column included
        int32_t char_width;     // STORAGE_CHAR: longest entry
    };
    char name[MATRIX_NAME_SIZE];
};

Matrix *make_matrix(uint32_t nrow, uint32_t ncol, const char *name, int storage, int alloc);
Matrix *make_long_matrix(uint32_t nrow, uint32_t ncol, const char *name, int packed, int alloc);
Matrix *make_char_matrix(uint32_t nrow, uint32_t ncol, const char *name, int storage, int alloc,
                         int width);
int zero_matrix(Matrix *M);
int free_matrix(Matrix *M);
double gimme(Matrix *M, int i, int j);
int g2(Matrix *M, int i, int j);
int matrix_error(const char *text);

#ifdef __cplusplus
}

// Elements addressed as a whole: nrow*ncol, or n(n+1)/2 for the packed kinds.
inline uint32_t element_count(const Matrix *M)
{
    return M->storage == STORAGE_REGULAR ? M->nrow * M->ncol : M->nrow * (M->nrow + 1) / 2;
}

// Position of element (i, j) with j <= i in the packed layout.
inline uint32_t packed_index(uint32_t i, uint32_t j) { return i * (i + 1) / 2 + j; }

// Element (i, j) read through the storage kind; unstored triangle elements are 0.
inline double matrix_element(const Matrix *M, uint32_t i, uint32_t j)
{
    switch (M->storage) {
    case STORAGE_REGULAR: return M->data[i * M->ncol + j];
    case STORAGE_UPPER: return i <= j ? M->data[packed_index(j, i)] : 0.0;
    case STORAGE_LOWER: return j <= i ? M->data[packed_index(i, j)] : 0.0;
    case STORAGE_SYMMETRIC: return i >= j ? M->data[packed_index(i, j)] : M->data[packed_index(j, i)];
    default: return 0.0;
    }
}

// Where element (i, j) is kept, or null when the kind does not keep it.  A
// symmetric matrix is reached through its lower half only, so a pass over
// all (i, j) meets every stored element once.
inline double *stored_element(Matrix *M, uint32_t i, uint32_t j)
{
    switch (M->storage) {
    case STORAGE_REGULAR: return &M->data[i * M->ncol + j];
    case STORAGE_UPPER: return i <= j ? &M->data[packed_index(j, i)] : nullptr;
    case STORAGE_LOWER:
    case STORAGE_SYMMETRIC: return j <= i ? &M->data[packed_index(i, j)] : nullptr;
    default: return nullptr;
    }
}

// Row r of a regular matrix.
inline const double *row_of(const Matrix *M, size_t r) { return M->data + r * M->ncol; }

inline char **char_entries(const Matrix *M) { return reinterpret_cast<char **>(M->data); }
inline int32_t *long_entries(const Matrix *M) { return reinterpret_cast<int32_t *>(M->data); }
#endif

#endif
