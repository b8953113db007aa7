// Small helpers for tests that build matrices from literal values.
#ifndef ZELMOR_TESTS_MATRIX_VALUES_H
#define ZELMOR_TESTS_MATRIX_VALUES_H

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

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

// Equal bit for bit, so that NaN payloads and -0.0 compare as what they are.
inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

inline Matrix *zeroed(uint32_t nrow, uint32_t ncol, int storage = STORAGE_REGULAR)
{
    return make_matrix(nrow, ncol, "M", storage, ALLOC_ZERO);
}

// Every element within tolerance of the expected one.
inline void expect_contents_near(const Matrix *M, const std::vector<double> &expected, double tolerance)
{
    const std::vector<double> actual = contents(M);
    ASSERT_EQ(actual.size(), expected.size()) << M->name;
    for (size_t k = 0; k < actual.size(); k++)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << M->name << " element " << k;
}

#endif
