// Small helpers for tests that build matrices from literal values.
#ifndef ZELMOR_TESTS_MATRIX_VALUES_H
#define ZELMOR_TESTS_MATRIX_VALUES_H

#include <vector>

#include "matrix/matrix.h"

// A matrix of the given kind holding values (at most its element count of them).
inline Matrix *filled(uint32_t nrow, uint32_t ncol, int storage, const std::vector<double> &values,
                      const char *name = "M")
{
    Matrix *M = make_matrix(nrow, ncol, name, storage, ALLOC_DATA);
    for (size_t k = 0; k < values.size() && k < element_count(M); k++) M->data[k] = values[k];
    return M;
}

// The first count elements of the array.
inline std::vector<double> contents(const Matrix *M, size_t count)
{
    return std::vector<double>(M->data, M->data + count);
}

inline std::vector<double> contents(const Matrix *M) { return contents(M, element_count(M)); }

#endif
