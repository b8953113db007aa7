// How a training row becomes its category-column vector, shared by the
// fills of the margin holder and W and by their cached versions, which must
// do exactly the same arithmetic to give the same bits.
#ifndef ZELMOR_SCORING_CATEGORY_ROWS_H
#define ZELMOR_SCORING_CATEGORY_ROWS_H

#include <cstddef>

#include "state/fit_state.h"
#include "matrix/matrix.h"

namespace category_rows {

inline bool in_play(int j) { return am_i_in[j] >= STATE_TRYING; }

inline bool is_numeric(const int *types, int j) { return types[j] == VAR_NUMERIC; }

// Integer part of a class or category code, or -1 for a code outside
// 0 .. limit-1: such a code would address outside the tables, so it counts nowhere.
inline int code_of(double v, int limit) { return v > -1.0 && v < (double)limit ? (int)v : -1; }

inline double &at(Matrix *M, int i, int j) { return M->data[(size_t)i * M->ncol + (size_t)j]; }

// The rows that enter the tables: all but the fold range while a fold runs,
// and only those with a class code in range.
inline bool row_used(const Matrix *X, int i)
{
    if (xval_indices != nullptr && i >= xval_lower && i < xval_upper) return false;
    return code_of(X->data[(size_t)i * X->ncol], number_of_classes) >= 0;
}

inline int class_of(const Matrix *X, int i) { return (int)X->data[(size_t)i * X->ncol]; }

// Variable j of row i; the permuted variable comes from row perm[i].
inline double value_of(const Matrix *X, int i, int j, int p, const int *perm)
{
    const int row = (p >= 0 && j == p) ? perm[i] : i;
    return X->data[(size_t)row * X->ncol + (size_t)j + 1];
}

// Hinge value of knot q, or a negative number once the walk has ended.
inline double hinge(double v, const double *t, int count, int q)
{
    if (q >= count) return -1.0;
    const double d = v - t[q];
    return d >= 0.0 ? d : -1.0;
}

// Adds variable j of used row i, of class k, to the class's row of the
// margin holder and to its totals (row C).
inline void add_to_margins(Matrix *margins, int k, const Matrix *X, int i, int j, int p, const int *perm,
                           const int *cats, double *const *knots, const int *starts, const int *types)
{
    const int C = number_of_classes;
    const double v = value_of(X, i, j, p, perm);
    if (!is_numeric(types, j)) {
        const int a = code_of(v, cats[j]);
        if (a < 0) return;
        at(margins, k, starts[j] + a) += 1.0;
        at(margins, C, starts[j] + a) += 1.0;
        return;
    }
    double d;
    for (int q = 0; (d = hinge(v, knots[j], cats[j], q)) >= 0.0; q++) {
        at(margins, k, starts[j] + q) += d;
        at(margins, C, starts[j] + q) += d;
    }
}

// Column starts of the variables in play: consecutive, in variable order.
inline void recompute_starts(int *starts, const int *cats)
{
    for (int j = 0; j < number_of_vars; j++) starts[j] = 0;
    if (number_of_vars < 2) return;
    int total = 0;
    for (int j = 0; j < number_of_vars; j++) {
        if (in_play(j)) {
            starts[j] = total;
            total += cats[j];
        } else if (j > 0) {
            starts[j] = starts[j - 1];
        }
    }
}

}  // namespace category_rows

#endif
