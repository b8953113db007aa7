/*
 * Multiplies two matrices, either of which may be transposed, into a regular result that the
 * caller has already sized. The transpose code picks a row of the products table, which tells both
 * paths whether to walk rows or columns of each operand. Two regular operands go to the
 * all-regular path, which takes each element from madtot. With a packed operand, set_up_vector
 * spells out one row or column at a time into scratch vectors that are then multiplied and summed.
 * Bad input is reported on the console and returned as a negative code.
 */
#include "matrix/multiply.h"

#include <R.h>

#include "matrix/copy.h"
#include "matrix/elementwise.h"

int bose = 0;

namespace {

// Shape of one transpose code: which side of A and B runs along P, and the
// messages of the packed path.
struct Product {
    bool a_by_column;   // row i of P comes from column i of A
    bool b_by_row;      // column j of P comes from row j of B
    const char *packed_sizes;
    const char *packed_no_a;
    const char *packed_no_b;
    const char *regular_sizes;
};

// Indexed directly by the transpose code, so the order must follow NO_TRANSPOSE to TRANSPOSE_BOTH.
// The first flag is true for codes 1 and 3, the second for 2 and 3.
const Product products[4] = {
    {false, false, "Mult, No tranposes, non-conformable matrices\n",
     "Mult, no tranposes, couldn't allocate a\n", "Mult, no tranposes, couldn't allocate b\n",
     "Mult/Reg: No transposes, non-conformable\n"},
    {true, false, "Mult, tranpose first, non-conformable matrices\n",
     "Mult, tranpose first, couldn't allocate a\n", "Mult, tranpose first, couldn't allocate b\n",
     "Mult/Reg: Transpose first, non-conformable\n"},
    {false, true, "Mult, tranpose second, non-conformable matrices\n",
     "Mult, tranpose second, couldn't allocate a\n", "Mult, tranpose second, couldn't allocate b\n",
     "Mult/Reg: Transpose second, non-conformable\n"},
    {true, true, "Mult, tranpose both, non-conformable matrices\n",
     "Mult, tranpose both, couldn't allocate a\n", "Mult, tranpose both, couldn't allocate b\n",
     "Mult/Reg: Transpose both, non-conformable\n"},
};

// Must run before the code is used as an index into products: the type is signed, so a value could
// fall on either side of the four entries.
bool weird_code(signed char code)
{
    if (code >= NO_TRANSPOSE && code <= TRANSPOSE_BOTH) return false;
    report_error_text("Mult/reg, weird transpose (%i) found\n", (int)code);
    return true;
}

// The inner length: A's side that does not run along P.
uint32_t inner_length(const Matrix *A, const Product &p) { return p.a_by_column ? A->nrow : A->ncol; }

// P must already have the exact shape of the product. With TRANSPOSE_SECOND, a 3x4 A and a 5x4 B
// share the inner length 4, so P has to be 3x5.
bool conformable(const Matrix *A, const Matrix *B, const Matrix *P, const Product &p)
{
    const uint32_t a_outer = p.a_by_column ? A->ncol : A->nrow;
    const uint32_t b_inner = p.b_by_row ? B->ncol : B->nrow;
    const uint32_t b_outer = p.b_by_row ? B->nrow : B->ncol;
    return inner_length(A, p) == b_inner && P->nrow == a_outer && P->ncol == b_outer;
}

}  // namespace

int matrix_multiply(Matrix *A, Matrix *B, Matrix *P, signed char transpose)
{
    if (P == nullptr || P->data == nullptr) {
        Rprintf("Matrix_multiply; result empty or has no data\n");
        return -11;
    }
    if (P->storage != STORAGE_REGULAR) {
        Rprintf("Matrix_multiply; result should have regular storage\n");
        return -6;
    }
    if (weird_code(transpose)) return -4;
    // The shape is not checked yet at this point because the regular path does that itself, with
    // its own message.
    if (A->storage == STORAGE_REGULAR && B->storage == STORAGE_REGULAR)
        return matrix_multiply_all_regular(A, B, P, transpose);

    const Product &p = products[(int)transpose];
    if (!conformable(A, B, P, p)) {
        Rprintf("%s", p.packed_sizes);
        return -2;
    }
    const uint32_t inner = inner_length(A, p);
    double *a, *b;
    if (alloc_some_doubles(&a, inner) != 0) {
        Rprintf("%s", p.packed_no_a);
        return -5;
    }
    if (alloc_some_doubles(&b, inner) != 0) {
        Rprintf("%s", p.packed_no_b);
        do_nothing(a);
        return -5;
    }
    const int a_selector = p.a_by_column ? DIM_COLUMN : DIM_ROW;
    const int b_selector = p.b_by_row ? DIM_ROW : DIM_COLUMN;
    int status = 0;
    // A's vector is set up once per row of P, B's again for every element. set_up_vector fails on
    // the storage kind alone, so a refusal comes at the first call for that operand, and the
    // status test then ends both loops.
    for (uint32_t i = 0; i < P->nrow && status == 0; i++) {
        status = set_up_vector(A, a_selector, i, a);
        for (uint32_t j = 0; j < P->ncol && status == 0; j++) {
            status = set_up_vector(B, b_selector, j, b);
            if (status != 0) break;
            double sum = 0.0;
            for (uint32_t k = 0; k < inner; k++) sum += a[k] * b[k];
            P->data[(size_t)i * P->ncol + j] = sum;
        }
    }
    do_nothing(a);
    do_nothing(b);
    // An operand of a kind the product can't spell out is refused before P is touched.
    return status == 0 ? 0 : -6;
}

// Can also be called directly, hence the second check of the code. It does not look at storage
// kinds or at P's data: the caller must pass three regular matrices with their arrays in place.
int matrix_multiply_all_regular(Matrix *A, Matrix *B, Matrix *P, signed char transpose)
{
    if (weird_code(transpose)) return -4;
    const Product &p = products[(int)transpose];
    if (!conformable(A, B, P, p)) {
        Rprintf("%s", p.regular_sizes);
        return -2;
    }
    const int a_selector = p.a_by_column ? DIM_COLUMN : DIM_ROW;
    const int b_selector = p.b_by_row ? DIM_ROW : DIM_COLUMN;
    const bool trace = transpose == NO_TRANSPOSE && bose == 4;
    for (uint32_t i = 0; i < P->nrow; i++) {
        for (uint32_t j = 0; j < P->ncol; j++) {
            if (trace) Rprintf("Filling result row %ld col %ld\n", (long)i, (long)j);
            P->data[(size_t)i * P->ncol + j] = madtot(A, a_selector, (int)i, B, b_selector, (int)j);
        }
    }
    return 0;
}

// Writes ncol doubles for a row or nrow for a column, so out must have that room. The index is not
// checked against the matrix, and any selector other than DIM_ROW means a column.
int set_up_vector(Matrix *M, int selector, uint32_t index, double *out)
{
    const bool row = selector == DIM_ROW;
    const uint32_t count = row ? M->ncol : M->nrow;
    const double *data = M->data;
    switch (M->storage) {
    case STORAGE_REGULAR:
        for (uint32_t i = 0; i < count; i++)
            out[i] = row ? data[(size_t)index * M->ncol + i] : data[(size_t)i * M->ncol + index];
        return 0;
    case STORAGE_UPPER:
    case STORAGE_LOWER: {
        // A row of the upper triangle is stored like a column of the lower one.
        const bool stored_before = (M->storage == STORAGE_LOWER) == row;
        // Row 2 of a 4x4 upper matrix gives 0, 0, data[5], data[8]; row 2 of a lower one gives
        // data[3], data[4], data[5], 0.
        for (uint32_t i = 0; i < count; i++) {
            if (stored_before)
                out[i] = i <= index ? data[packed_index(index, i)] : 0.0;
            else
                out[i] = i >= index ? data[packed_index(i, index)] : 0.0;
        }
        return 0;
    }
    // Row and column of the same index are equal here, so the selector plays no part in the choice
    // of elements.
    case STORAGE_SYMMETRIC:
        for (uint32_t i = 0; i < count; i++)
            out[i] = i >= index ? data[packed_index(i, index)] : data[packed_index(index, i)];
        return 0;
    // Character and long matrices end here, with out left unfilled. matrix_multiply turns this
    // status into its own -6.
    default:
        report_error_text("Setup: weird storage (%i) supplied\n", (int)M->storage);
        return -7;
    }
}
