/*
 * Copies matrices whole, in part or transposed, converts to and from column-major arrays, and
 * takes single rows, columns or diagonals out as vectors. Whole copies run over the stored
 * elements in order and carry the storage kind along, while the partial copy goes element by
 * element through the layout of each matrix. The callers provide the target arrays, except in
 * matrix_duplicate, which allocates one and then relies on matrix_copy. Refusals print a message
 * and return a negative code, but the success value is 0 in some functions and 1 in others.
 */
#include "matrix/copy.h"

#include <R.h>

namespace {

bool has_data(const Matrix *M) { return M != nullptr && M->data != nullptr; }

}  // namespace

int matrix_copy(Matrix *destination, Matrix *source)
{
    if (source->storage == STORAGE_SYMMETRIC) {
        Rprintf("Can't copy from a symmetric matrix (yet).\n");
        return -6;
    }
    if (!has_data(destination)) {
        Rprintf("Can't copy to null matrix or one with no data\n");
        return -5;
    }
    // A packed destination's array is shorter than a regular source's.
    if (destination->nrow != source->nrow || destination->ncol != source->ncol ||
        element_count(destination) < element_count(source)) {
        Rprintf("Can't copy matrices of different sizes\n");
        return -2;
    }
    // The count is the source's and the storage kind follows it. An upper-packed 3 x 3 source put
    // into a regular destination fills 6 of its 9 elements, and the destination is packed from
    // then on.
    const uint32_t count = element_count(source);
    for (uint32_t k = 0; k < count; k++) destination->data[k] = source->data[k];
    destination->storage = source->storage;
    return 0;
}

int matrix_duplicate(Matrix *destination, Matrix *source)
{
    // The size is overwritten and the data pointer replaced, so the destination needs only a
    // record, not an array. The new array has room for nrow * ncol elements even if the source is
    // packed: a 4 x 4 upper triangle uses the first 10 of 16.
    destination->nrow = source->nrow;
    destination->ncol = source->ncol;
    if (alloc_some_doubles(&destination->data, source->nrow * source->ncol) != 0) {
        Rprintf("Can't allocate for duplication");
        return -5;
    }
    destination->storage = STORAGE_REGULAR;   // the new array is a full one; the copy gives it the source's kind
    matrix_copy(destination, source);
    return 0;
}

// Row i of the destination comes from source row rows[i], and columns work likewise; the indices
// count from 0. With rows = {2, 0}, source row 2 lands in row 0 and source row 0 in row 1. A null
// list takes the leading rows or columns, and a count below 1 means all of them. The destination
// must have room for the selection and must not share the source's array, because it is cleared
// before anything is read.
int matrix_copy_portion(Matrix *destination, Matrix *source, int nrows, int *rows, int ncols,
                        int *cols)
{
    if (source->storage == STORAGE_SYMMETRIC) {
        Rprintf("Can't copy portion from symmetric matrix\n");
        return -6;
    }
    if (!has_data(destination)) {
        Rprintf("Can't copy portion to null matrix or one with no data\n");
        return -5;
    }
    // Regular matrices are addressed as such; a packed one through its own
    // layout, which keeps it inside its n(n+1)/2 elements.
    for (uint32_t i = 0; i < destination->nrow; i++)
        for (uint32_t j = 0; j < destination->ncol; j++)
            if (double *to = stored_element(destination, i, j)) *to = 0.0;
    if (nrows < 1) nrows = (int)source->nrow;
    if (ncols < 1) ncols = (int)source->ncol;
    for (int i = 0; i < nrows; i++) {
        const int from_row = rows != nullptr ? rows[i] : i;
        for (int j = 0; j < ncols; j++) {
            const int from_col = cols != nullptr ? cols[j] : j;
            // A null pointer means the destination's layout has no place for this element, which
            // is then skipped.
            if (double *to = stored_element(destination, (uint32_t)i, (uint32_t)j))
                *to = matrix_element(source, (uint32_t)from_row, (uint32_t)from_col);
        }
    }
    return 1;
}

int matrix_copy_transpose(Matrix *destination, Matrix *source)
{
    if (!has_data(source)) {
        Rprintf("Can't transpose null matrix or one with no data\n");
        return -11;
    }
    if (!has_data(destination)) {
        Rprintf("Can't transpose to a null matrix or one with no data\n");
        return -11;
    }
    // A symmetric matrix is its own transpose.
    if (source->storage == STORAGE_SYMMETRIC) return matrix_copy(destination, source);
    if (source->storage != STORAGE_REGULAR || destination->storage != STORAGE_REGULAR) {
        Rprintf("Can't copy/transpose matrix w/o regular storage\n");
        return -6;
    }
    if (source->nrow != destination->ncol || source->ncol != destination->nrow) {
        Rprintf("Can't copy/transpose: sizes don't agree\n");
        return -6;
    }
    // The two arrays must be distinct, since elements are overwritten while others are still to be
    // read. For a 2 x 3 source, element (0, 2) moves from position 2 to position 2 * 2 + 0 = 4.
    for (uint32_t i = 0; i < source->nrow; i++)
        for (uint32_t j = 0; j < source->ncol; j++)
            destination->data[(size_t)j * destination->ncol + i] = source->data[(size_t)i * source->ncol + j];
    return 1;
}

// Fills row-major M from a column-major array of the same shape. In a 2 x 3 matrix, element (0, 1)
// is read from array[2] and stored in data[1]. M must be regular and already have its array;
// neither is checked.
int transpose_S_matrix(Matrix *M, double *array)
{
    const uint32_t m = M->nrow;
    for (uint32_t i = 0; i < m; i++)
        for (uint32_t j = 0; j < M->ncol; j++) M->data[(size_t)i * M->ncol + j] = array[(size_t)j * m + i];
    return 0;
}

int untranspose_S_matrix(double *array, Matrix *M)
{
    const uint32_t m = M->nrow;
    for (uint32_t i = 0; i < m; i++)
        for (uint32_t j = 0; j < M->ncol; j++) array[(size_t)j * m + i] = M->data[(size_t)i * M->ncol + j];
    return 0;
}

// The vector is written to the start of out's array, which must be long enough; out's own
// dimensions are neither read nor set. The column mask shortens an extracted row and renumbers the
// columns, but has no effect on a diagonal.
int matrix_extract(Matrix *M, int selector, uint32_t index, Matrix *out, int exclude)
{
    double *to = out->data;
    const int32_t *mask = M->column_mask;

    if (selector == DIM_ROW) {
        if (index >= M->nrow) {
            report_error_text("Can't get row %ld; matrix has only %ld\n", (long)index, (long)M->nrow);
            return -7;
        }
        if (M->storage != STORAGE_REGULAR) {
            Rprintf("Can't extract from non-regular matrices\n");
            return -6;
        }
        const double *row = M->data + (size_t)index * M->ncol;
        // n advances only for included columns, so the kept values are packed together without
        // gaps.
        for (uint32_t j = 0, n = 0; j < M->ncol; j++)
            if (mask == nullptr || mask[j] != 0) to[n++] = row[j];
        return 0;
    }

    if (selector == DIM_DIAGONAL) {
        if (M->storage == STORAGE_REGULAR) {
            // The index is not used here, and the loop runs over ncol, so the matrix needs at
            // least as many rows as columns.
            for (uint32_t k = 0; k < M->ncol; k++) to[k] = M->data[(size_t)k * M->ncol + k];
        } else if (M->storage == STORAGE_UPPER) {
            for (uint32_t k = 0; k < M->ncol; k++) to[k] = M->data[packed_index(k, k)];
        } else {
            Rprintf("Can't extract from non-regular matrices II\n");
            return -6;
        }
        return 0;
    }

    // Any selector other than row or diagonal is handled as a column.
    if (M->storage != STORAGE_REGULAR) {
        Rprintf("Can't extract from non-regular matrices III\n");
        return -6;
    }
    if (index >= M->ncol) {
        report_error_text("Can't get column %ld; matrix has only %ld\n", (long)index, (long)M->ncol);
        return -7;
    }
    // Under a mask the index counts included columns only.
    uint32_t column = index;
    if (mask != nullptr) {
        uint32_t included = 0;
        // The count advances only on included columns. With mask {1, 0, 1} and index 1, column 0
        // raises it to 1, column 1 is passed over, and column 2 matches. If nothing matches, the
        // loop ends at ncol and included holds the total for the message.
        for (column = 0; column < M->ncol; column++)
            if (mask[column] != 0 && included++ == index) break;
        if (column == M->ncol) {
            report_error_text("Can't get column %ld; matrix has only %ld included\n", (long)index,
                              (long)included);
            return -7;
        }
    }
    for (uint32_t i = 0; i < M->nrow; i++) to[i] = M->data[(size_t)i * M->ncol + column];
    // Clearing the mask entry takes the column out of later extractions, so repeated calls with
    // index 0 and exclude set walk through the included columns one by one.
    if (exclude != 0 && mask != nullptr) M->column_mask[column] = 0;
    return 0;
}
