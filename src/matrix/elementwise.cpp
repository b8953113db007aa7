/*
 * Does arithmetic on whole matrices, such as scaling, adding, changing the diagonal, summing and
 * comparing, and computes dot products of rows and columns. Operations that treat all elements
 * alike run straight over the stored array, whatever its layout, whereas those that depend on row
 * and column go through stored_element and matrix_element. Most results overwrite an operand or go
 * to a matrix the caller supplies, as nothing is allocated here. Functions returning an int report
 * refusals as negative codes, and several returning a double use negative values such as -6.0 in
 * the same way.
 */
#include "matrix/elementwise.h"

#include <algorithm>
#include <cmath>

#include <R.h>

#include "matrix/copy.h"

namespace {

// The diagonal through the storage kind, so that the packed kinds are not
// addressed past their n(n+1)/2 elements; null for kinds without one.
double *diagonal_element(Matrix *M, uint32_t k) { return stored_element(M, k, k); }

// Elements reduced by matrix_sum and matrix_mean; 0 for a kind they don't handle.
bool summed_count(const Matrix *M, uint32_t *count)
{
    switch (M->storage) {
    case STORAGE_REGULAR: *count = M->nrow * M->ncol; return true;
    case STORAGE_UPPER:
    // One triangle with its diagonal: 4 columns give 4 * 5 / 2 = 10. Symmetric storage is refused,
    // because a plain sum would count each off-diagonal pair once instead of twice.
    case STORAGE_LOWER: *count = M->ncol * (M->ncol + 1) / 2; return true;
    default: return false;
    }
}

double plain_sum(const Matrix *M, uint32_t count)
{
    double sum = 0.0;
    for (uint32_t k = 0; k < count; k++) sum += M->data[k];
    return sum;
}

}  // namespace

int scalar_multiply(Matrix *A, Matrix *result, double x)
{
    // Without a result matrix, A is scaled in place. A given result needs room for A's stored
    // elements; its size and storage kind are not updated.
    if (result == nullptr) result = A;
    const uint32_t count = element_count(A);
    for (uint32_t k = 0; k < count; k++) result->data[k] = x * A->data[k];
    return 0;
}

int matrix_add(Matrix *A, Matrix *B, Matrix *result, int operation)
{
    if (A->nrow != B->nrow || A->ncol != B->ncol) {
        Rprintf("Matrix add, non-conformable matrices\n");
        return -2;
    }
    if (A->storage != B->storage) {
        Rprintf("Matrix add, unequal storage\n");
        return -2;
    }
    // Without a result matrix the outcome replaces A. Operation 2 subtracts B from A, and any
    // other value adds. Equal storage was required above because elements are paired by their
    // position in the array, not by row and column.
    if (result == nullptr) result = A;
    const uint32_t count = element_count(A);
    if (operation == 2)
        for (uint32_t k = 0; k < count; k++) result->data[k] = A->data[k] - B->data[k];
    else
        for (uint32_t k = 0; k < count; k++) result->data[k] = A->data[k] + B->data[k];
    return 0;
}

int matrix_ridge(Matrix *M, double x)
{
    // A matrix that is not square has a diagonal only as long as its shorter side.
    const uint32_t n = std::min(M->nrow, M->ncol);
    for (uint32_t k = 0; k < n; k++)
        if (double *d = diagonal_element(M, k)) *d += x;
    return 1;
}

int invert_diagonal(Matrix *M)
{
    if (M->nrow != M->ncol) {
        Rprintf("Can't do invert-diagonal on non-square matrix\n");
        return -2;
    }
    // Every entry is tested before any is changed, so a refusal leaves M whole.
    for (uint32_t k = 0; k < M->nrow; k++) {
        const double *d = diagonal_element(M, k);
        // The limit is on the absolute value, so small negative entries are refused as well as
        // zeros.
        if (d != nullptr && std::fabs(*d) < 1e-8) {
            Rprintf("Invert-diagonal: some entry is too small\n");
            return -8;
        }
    }
    for (uint32_t k = 0; k < M->nrow; k++)
        if (double *d = diagonal_element(M, k)) *d = 1.0 / *d;
    return 1;
}

int divide_by_root_before_and_after(Matrix *A, Matrix *D)
{
    if (D == nullptr) {
        Rprintf("Can't <divide by root before and after>: null matrix\n");
        return -11;
    }
    if (D->data == nullptr) {
        Rprintf("Can't <divide by root before and after>: matrix has no data\n");
        return -11;
    }
    // Element (i, j) is divided by sqrt(D(i, i) * D(j, j)), so only D's diagonal matters. With
    // diagonal entries 4 and 9, A(0, 1) = 3 becomes 3 / 6 = 0.5. D has to be a matrix other than
    // A, or later divisors would come from elements already changed. The diagonal products must be
    // positive to give finite results.
    for (uint32_t i = 0; i < A->nrow; i++)
        for (uint32_t j = 0; j < A->ncol; j++)
            if (double *a = stored_element(A, i, j))
                *a /= std::sqrt(matrix_element(D, i, i) * matrix_element(D, j, j));
    return 1;
}

int change_to_the_identity(Matrix *M)
{
    if (M == nullptr) {
        Rprintf("Can't change null matrix to identity");
        return -11;
    }
    if (M->data == nullptr) {
        Rprintf("Can't make matrix with no data into identity");
        return -11;
    }
    if (M->nrow != M->ncol) {
        Rprintf("Can't make non-square matrix into identity");
        return -2;
    }
    for (uint32_t i = 0; i < M->nrow; i++)
        for (uint32_t j = 0; j < M->ncol; j++)
            if (double *m = stored_element(M, i, j)) *m = i == j ? 1.0 : 0.0;
    return 1;
}

double matrix_sum(Matrix *M)
{
    uint32_t count;
    // The -6.0 stands for an unsupported storage kind, but a real sum can have the same value, so
    // callers should know the kind beforehand.
    if (!summed_count(M, &count)) return -6.0;
    return plain_sum(M, count);
}

double matrix_mean(Matrix *M)
{
    uint32_t count;
    if (!summed_count(M, &count)) return -6.0;
    // The divisor is the number of stored elements: for a packed 3 x 3 triangle it is 6, not 9. An
    // empty matrix divides zero by zero and gives NaN.
    return plain_sum(M, count) / (double)count;
}

double sum_of_squares(Matrix *M)
{
    double sum = 0.0;
    switch (M->storage) {
    case STORAGE_REGULAR:
    case STORAGE_UPPER:
    case STORAGE_LOWER: {
        const uint32_t count = element_count(M);
        for (uint32_t k = 0; k < count; k++) sum += M->data[k] * M->data[k];
        return sum;
    }
    case STORAGE_SYMMETRIC:
        // Off-diagonal elements stand for two.
        for (uint32_t i = 0; i < M->nrow; i++)
            for (uint32_t j = 0; j <= i; j++) {
                // Only the triangle with j <= i is visited, so each stored element is read once.
                // For rows (1, 2) and (2, 3) the sum is 1 + 2 * 4 + 9 = 18, the same as over the
                // full matrix.
                const double v = M->data[packed_index(i, j)];
                sum += (i == j ? 1.0 : 2.0) * v * v;
            }
        return sum;
    default:
        return 0.0;
    }
}

double norm_of_difference(Matrix *a, Matrix *b)
{
    if (a->ncol > 1 || b->ncol > 1) {
        Rprintf("Norm only makes sense on two one-column vectors\n");
        return -6.0;
    }
    if (a->nrow != b->nrow) {
        Rprintf("Norm called, but vectors have different lengths\n");
        return -2.0;
    }
    double sum = 0.0;
    for (uint32_t i = 0; i < a->nrow; i++) {
        const double d = a->data[i] - b->data[i];
        sum += d * d;
    }
    // This is the squared distance, with no root taken: (3, 4) against (0, 0) gives 25.
    return sum;
}

// Returns -1 when no difference exceeds the tolerance, otherwise a position in the stored array.
// With a null largest, that is the first such element and the search stops there. With largest
// given, the whole array is searched for the biggest difference.
int matrices_equal(Matrix *A, Matrix *B, double tolerance, double *largest)
{
    if (A->nrow != B->nrow || A->ncol != B->ncol) {
        Rprintf("Matrices equal, non-conformable matrices\n");
        return -2;
    }
    if (A->storage != B->storage) {
        Rprintf("Matrices equal, unequal storage\n");
        return -6;
    }
    const uint32_t count = element_count(A);
    int where = -1;
    for (uint32_t k = 0; k < count; k++) {
        const double d = std::fabs(A->data[k] - B->data[k]);
        if (d <= tolerance) continue;
        if (largest == nullptr) return (int)k;
        // The caller's starting value counts as the record to beat, so it should be 0 on entry. If
        // it starts at 5, a difference of 2 is not reported even with a tolerance of 1.
        if (d > *largest) {
            *largest = d;
            where = (int)k;
        }
    }
    return where;
}

int is_symmetric(Matrix *M)
{
    if (M->nrow != M->ncol) return 0;
    if (M->storage == STORAGE_SYMMETRIC) return 1;
    // Starting at j = i compares each pair once. Differences up to 1e-8 are accepted as rounding.
    for (uint32_t i = 0; i < M->nrow; i++)
        for (uint32_t j = i; j < M->ncol; j++)
            if (std::fabs(matrix_element(M, i, j) - matrix_element(M, j, i)) > 1e-8) return 0;
    return 1;
}

double dot(double *p, double *q, int step_p, int step_q, int count)
{
    double sum = 0.0;
    // The steps let a row and a column be combined without copying either. The index is widened
    // before the multiplication so that large offsets do not overflow an int.
    for (int k = 0; k < count; k++) sum += p[(ptrdiff_t)k * step_p] * q[(ptrdiff_t)k * step_q];
    return sum;
}

// Turns each selector into a start and a step for dot: a row is contiguous, while a column
// advances by ncol. Column 1 of a 2 x 3 matrix starts at element 1 and continues at element 4.
// Indices and storage kinds are not checked here; matdot tests the storage first.
double madtot(Matrix *A, int selector_a, int index_a, Matrix *B, int selector_b, int index_b)
{
    int count, step_a, step_b;
    double *p, *q;
    if (selector_a == DIM_ROW) {
        // The length comes from A alone, so the chosen row or column of B must have at least as
        // many elements.
        count = (int)A->ncol;
        step_a = 1;
        p = A->data + (size_t)index_a * A->ncol;
    } else if (selector_a == DIM_COLUMN) {
        count = (int)A->nrow;
        step_a = (int)A->ncol;
        p = A->data + index_a;
    } else {
        report_error_text("Madtot: weird dim_1 (%i) supplied\n", selector_a);
        return -7.0;
    }
    if (selector_b == DIM_ROW) {
        step_b = 1;
        q = B->data + (size_t)index_b * B->ncol;
    } else if (selector_b == DIM_COLUMN) {
        step_b = (int)B->ncol;
        q = B->data + index_b;
    } else {
        report_error_text("Madtot: weird dim_2 (%i) supplied\n", selector_b);
        return -7.0;
    }
    return dot(p, q, step_a, step_b, count);
}

double matdot(Matrix *A, int selector_a, int index_a, Matrix *B, int selector_b, int index_b)
{
    if (A->storage != STORAGE_REGULAR || B->storage != STORAGE_REGULAR) {
        Rprintf("Matdot: matrices don't have regular storage\n");
        return -6.0;
    }
    return madtot(A, selector_a, index_a, B, selector_b, index_b);
}
