/*
 * Inverts and factorises row-major matrices and solves least-squares problems with the results. In
 * regress_ls the data pass through gs into Q and a packed R, R is inverted in place, and beta
 * comes out as R^-1 (Q'y); regress_wls scales copies of the rows first and then calls it. The work
 * matrices sit in one object shared by successive calls, so two regressions cannot be in progress
 * at the same time.
 */
#include "matrix/sweep.h"

#include <cmath>

#include <R.h>

#include "matrix/copy.h"
#include "matrix/elementwise.h"
#include "matrix/multiply.h"

namespace {

// The comparison is absolute, not relative to the scale of the data: a column whose remaining norm
// is 5e-11 counts as dependent even when its entries were that small to begin with.
constexpr double kPivotTolerance = 1e-10;

// Least-squares work state, kept between calls so that a reusing call need
// not make it again.  The memory is R's and lives only as long as the call
// from R that made it, hence the serial of that call.
struct LeastSquaresWork {
    bool made = false;
    unsigned int call = 0;
    Matrix *q = nullptr;     // "Q matrix", n x p
    Matrix *r = nullptr;     // "R matrix", p x p packed upper
    Matrix *qty = nullptr;   // "Q_transpose y", p x 1
    Matrix *v = nullptr;     // "Variance", p x p; only made when variances are asked for
};
LeastSquaresWork ls_work;

// Element (i, j), i <= j, of a regular matrix or of a packed triangle.
double &upper_element(Matrix *M, uint32_t i, uint32_t j)
{
    // The larger index goes first to packed_index, so a caller must keep i <= j for packed
    // storage.
    return M->storage == STORAGE_REGULAR ? M->data[i * M->ncol + j] : M->data[packed_index(j, i)];
}

double &packed_upper(Matrix *M, uint32_t i, uint32_t j) { return M->data[packed_index(j, i)]; }

void zero_strict_lower(Matrix *M, uint32_t size)
{
    for (uint32_t i = 0; i < size; i++)
        for (uint32_t j = 0; j < i; j++) M->data[i * M->ncol + j] = 0.0;
}

bool make_ls_work(uint32_t n, uint32_t p, bool with_variances)
{
    // Stays false until the last matrix has been made, so a failure halfway leaves a state that
    // ls_work_usable refuses.
    ls_work.made = false;
    ls_work.v = nullptr;
    ls_work.q = make_matrix(n, p, "Q matrix", STORAGE_REGULAR, ALLOC_DATA);
    if (ls_work.q == nullptr) return false;
    ls_work.r = make_matrix(p, p, "R matrix", STORAGE_UPPER, ALLOC_DATA);
    if (ls_work.r == nullptr) return false;
    ls_work.qty = make_matrix(p, 1, "Q_transpose y", STORAGE_REGULAR, ALLOC_DATA);
    if (ls_work.qty == nullptr) return false;
    if (with_variances) {
        ls_work.v = make_matrix(p, p, "Variance", STORAGE_REGULAR, ALLOC_DATA);
        if (ls_work.v == nullptr) return false;
    }
    ls_work.made = true;
    ls_work.call = r_call_serial;
    return true;
}

bool ls_work_usable(uint32_t n, uint32_t p)
{
    // The serial is compared before q is read: once the call from R that made the work has ended,
    // q points at memory R may have reclaimed.
    return ls_work.made && ls_work.call == r_call_serial && ls_work.q->nrow == n && ls_work.q->ncol == p;
}

void release_ls_work()
{
    do_nothing(ls_work.q->data);
    do_nothing(ls_work.r->data);
    do_nothing(ls_work.qty->data);
    if (ls_work.v != nullptr) do_nothing(ls_work.v->data);
}

}  // namespace

// Gauss-Jordan in place on the ncol x ncol block; sweeping all columns leaves the inverse in M.
// For [[2,1],[1,1]], column 0 gives [[0.5,0.5],[-0.5,0.5]] and column 1 gives [[1,-1],[-1,2]].
// Rows are not exchanged, so [[0,1],[1,0]] is refused at column 0 although it has an inverse. On
// -8 the columns before k are already swept, so M no longer holds its input.
int sweep(Matrix *M, int *mask)
{
    if (M->storage != STORAGE_REGULAR) {
        Rprintf("Can't sweep non-regular matrix\n");
        return -6;
    }
    const uint32_t n = M->ncol;
    double *a = M->data;
    for (uint32_t k = 0; k < n; k++) {
        if (mask != nullptr && mask[k] == 0) continue;
        const double d = a[k * n + k];
        if (std::fabs(d) < kPivotTolerance) {
            report_error_text("Sweep too small at column %li\n", (long)k);
            return -8;
        }
        for (uint32_t j = 0; j < n; j++) a[k * n + j] /= d;
        for (uint32_t i = 0; i < n; i++) {
            if (i == k) continue;
            const double b = a[i * n + k];
            for (uint32_t j = 0; j < n; j++) a[i * n + j] -= b * a[k * n + j];
            // The loop above has just reduced this cell to b - b * 1 = 0; the freed place takes
            // the entry that belongs to the inverse. This is why b had to be saved before the
            // loop.
            a[i * n + k] = -b / d;
        }
        a[k * n + k] = 1.0 / d;
    }
    return 0;
}

// Leaves in the last diagonal cell what remains after the other columns are eliminated:
// [[2,1],[1,1]] ends with 1 - 1 * 1 / 2 = 0.5 there. With a single column the mask is all zero and
// M stays as it was.
int sweep_all_but_last(Matrix *M)
{
    int *mask;
    if (alloc_some_ints(&mask, M->ncol) != 0) {
        report_error_text("Sweep all but last: Couldn't allocate %li ints\n", (long)M->ncol);
        return -5;
    }
    for (uint32_t k = 0; k < M->ncol; k++) mask[k] = k + 1 < M->ncol;
    sweep(M, mask);   // a failing sweep has said so
    do_nothing(mask);
    return 1;
}

int matrix_invert(Matrix *A, Matrix *out, int flag)
{
    if (A->storage == STORAGE_UPPER) return invert_upper_triangle(A, out, flag);
    if (out == nullptr) return sweep(A, nullptr);
    matrix_copy(out, A);
    return sweep(out, nullptr);
}

// Back substitution, one column of the inverse at a time. For U = [[2,1],[0,4]], column 1 gets 1/4
// = 0.25 and then -(1 * 0.25) / 2 = -0.125; column 0 gets 0.5. Working in place holds because
// column k reads U's diagonal only from columns not yet replaced, and cell (i, k) is read before
// it is written.
int invert_upper_triangle(Matrix *U, Matrix *out, int flag)
{
    if (out == nullptr) out = U;
    // Signed, so that a 1 x 1 triangle with flag 1 gives -1 and the loop is skipped.
    const long last = (long)U->ncol - (flag == 1 ? 2 : 1);
    // Columns from the last to the first, so that U and out may share storage.
    for (long k = last; k >= 0; k--) {
        const double d = packed_upper(U, k, k);
        if (std::fabs(d) < kPivotTolerance) return -2;
        packed_upper(out, k, k) = 1.0 / d;
        for (long i = k - 1; i >= 0; i--) {
            double sum = 0.0;
            for (long j = i + 1; j <= k; j++) sum += packed_upper(U, i, j) * packed_upper(out, j, k);
            packed_upper(out, i, k) = -sum / packed_upper(U, i, i);
        }
    }
    return 0;
}

// Finds the upper U with U'U = A, row by row, reading only A's upper half: [[4,2],[2,5]] gives the
// rows (2, 1) and (0, 2). In place this works because row i of A is read before row i of U
// replaces it. Returns -1 for a diagonal element of A that is not positive, and -2 when too little
// of it is left after the rows above are taken out.
int Cholesky(Matrix *A, Matrix *out)
{
    if (out == nullptr) out = A;
    const uint32_t n = A->ncol;
    for (uint32_t i = 0; i < n; i++) {
        const double diagonal = upper_element(A, i, i);
        if (diagonal <= 0.0) return -1;
        double s = diagonal;
        for (uint32_t k = 0; k < i; k++) s -= upper_element(out, k, i) * upper_element(out, k, i);
        if (s <= kPivotTolerance) return -2;
        const double t = std::sqrt(s);
        upper_element(out, i, i) = t;
        for (uint32_t j = i + 1; j < n; j++) {
            double sum = upper_element(A, i, j);
            for (uint32_t k = 0; k < i; k++) sum -= upper_element(out, k, i) * upper_element(out, k, j);
            upper_element(out, i, j) = sum / t;
        }
    }
    // When factorising in place, A's lower half is still there and would be taken for part of the
    // factor.
    if (out->storage == STORAGE_REGULAR) zero_strict_lower(out, n);
    return 0;
}

// Modified Gram-Schmidt: once a column is normalised, its share is removed from the later columns
// at once. Columns (3,4) and (1,2) give norm 5 and q = (0.6, 0.8), then projection 2.2, remainder
// (-0.32, 0.24) and norm 0.4, so R is [[5, 2.2], [0, 0.4]]. Success is -1 because 0 is a valid
// index of a dependent column. A null Q means X itself is overwritten.
int gs(Matrix *X, Matrix *Q, Matrix *R, uint32_t limit)
{
    const uint32_t p = X->ncol;
    const uint32_t n = X->nrow;
    const uint32_t m = limit == 0 || limit > p ? p : limit;
    if (Q != nullptr) {
        for (uint32_t k = 0; k < n * p; k++) Q->data[k] = X->data[k];
    } else {
        Q = X;
    }
    double *q = Q->data;
    for (uint32_t i = 0; i < m; i++) {
        const double norm = std::sqrt(dot(q + i, q + i, (int)p, (int)p, (int)n));
        upper_element(R, i, i) = norm;
        if (norm < kPivotTolerance) return (int)i;
        for (uint32_t r = 0; r < n; r++) q[r * p + i] /= norm;
        // Runs to p, not m, so columns beyond the limit are also cleared of the first m
        // directions.
        for (uint32_t j = i + 1; j < p; j++) {
            const double projection = dot(q + i, q + j, (int)p, (int)p, (int)n);
            upper_element(R, i, j) = projection;
            for (uint32_t r = 0; r < n; r++) q[r * p + j] -= projection * q[r * p + i];
        }
    }
    if (R->storage == STORAGE_REGULAR) zero_strict_lower(R, p);
    return -1;
}

// Returns -5 without work matrices, -1 for dependent columns, -2 for a pivot of R that is too
// small, else the result of the multiplications. X is left alone because gs writes to the work
// matrix q. After the inversion the matrix r holds R^-1, which the steps below rely on.
int regress_ls(Matrix *X, Matrix *y, Matrix *beta, Matrix *variances, int reuse)
{
    const uint32_t n = X->nrow;
    const uint32_t p = X->ncol;
    if (reuse == 0) ls_work.made = false;
    if (!ls_work_usable(n, p) && !make_ls_work(n, p, variances != nullptr)) return -5;

    int result;
    if (gs(X, ls_work.q, ls_work.r, 0) != -1) {
        result = -1;
    } else if (invert_upper_triangle(ls_work.r, nullptr, 0) != 0) {
        result = -2;
    } else if ((result = matrix_multiply(ls_work.q, y, ls_work.qty, TRANSPOSE_FIRST)) == 0) {
        if (variances != nullptr && ls_work.v != nullptr && ls_work.v->data != nullptr) {
            // R^-1 (R^-1)' is (X'X)^-1.
            matrix_multiply(ls_work.r, ls_work.r, ls_work.v, TRANSPOSE_SECOND);
            // These are the bare diagonal elements of (X'X)^-1; no residual variance is multiplied
            // in here.
            matrix_extract(ls_work.v, DIM_DIAGONAL, 0, variances, 0);
        }
        result = matrix_multiply(ls_work.r, ls_work.qty, beta, NO_TRANSPOSE);
    }
    if (reuse == 0) release_ls_work();
    return result;
}

int regress_wls(Matrix *X, Matrix *y, Matrix *weights, Matrix *variances, Matrix *beta,
                Matrix *Xw, Matrix *yw, int reuse)
{
    // A work matrix that refused its copy has no rows to weight (or none
    // that match y's); the copy has said so.
    int copied = matrix_copy(Xw, X);
    if (copied == 0) copied = matrix_copy(yw, y);
    if (copied != 0) return copied;
    const uint32_t p = Xw->ncol;
    for (uint32_t i = 0; i < Xw->nrow; i++) {
        const double w_i = weights->data[i];
        // y and its row of X take the same divisor, so the residual shrinks with them: with w_i =
        // 2 a residual of 6 becomes 3 and its square counts 9 instead of 36. Weights must not be
        // zero.
        yw->data[i] /= w_i;
        for (uint32_t j = 0; j < p; j++) Xw->data[i * p + j] /= w_i;
    }
    regress_ls(Xw, yw, beta, variances, reuse);
    return 0;
}
