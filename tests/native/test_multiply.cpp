/*
 * Compares matrix products with an element-by-element reference and with small hand-worked
 * results, for the transpose codes and storage kinds. Two regular operands are multiplied
 * directly; with a packed operand, rows and columns are first written out in full by set_up_vector
 * into two work vectors. The tests also fix how calls fail: the return code, the printed message
 * and a result matrix left as it was. Captured output is shared between calls, so tests take it
 * away before checking the next message.
 */
#include <cerrno>
#include <string>
#include <vector>

#include "matrix/copy.h"
#include "matrix/multiply.h"
#include "matrix_values.h"
#include "r_double.h"

namespace {

// The product worked out element by element from the storage kinds.
std::vector<double> reference_product(const Matrix *A, const Matrix *B, int code)
{
    // Bit 0 of the code transposes the first operand and bit 1 the second, so 3 transposes both.
    const bool ta = code & 1, tb = code & 2;
    // The inner length comes from A alone; B is not checked against it, so callers must pass
    // shapes that fit.
    const uint32_t rows = ta ? A->ncol : A->nrow, inner = ta ? A->nrow : A->ncol;
    const uint32_t cols = tb ? B->nrow : B->ncol;
    std::vector<double> P(rows * cols, 0.0);
    for (uint32_t i = 0; i < rows; i++)
        for (uint32_t j = 0; j < cols; j++) {
            double sum = 0.0;
            // Transposing swaps the two indexes, and matrix_element deals with the storage kind.
            // An inner length of zero leaves the sum at 0.
            for (uint32_t k = 0; k < inner; k++)
                sum += (ta ? matrix_element(A, k, i) : matrix_element(A, i, k)) *
                       (tb ? matrix_element(B, j, k) : matrix_element(B, k, j));
            P[i * cols + j] = sum;
        }
    return P;
}

}  // namespace

using MultiplyTest = RTest;

// Each code on regular operands whose shapes only fit that code.
TEST_F(MultiplyTest, RegularOperandsEveryCode)
{
    struct Case { int code; uint32_t ar, ac, br, bc, pr, pc; };
    const Case cases[] = {
        {NO_TRANSPOSE, 2, 3, 3, 4, 2, 4},
        {TRANSPOSE_FIRST, 3, 2, 3, 4, 2, 4},
        {TRANSPOSE_SECOND, 2, 3, 4, 3, 2, 4},
        {TRANSPOSE_BOTH, 3, 2, 4, 3, 2, 4},
    };
    for (const Case &c : cases) {
        std::vector<double> a(c.ar * c.ac), b(c.br * c.bc);
        // Small whole numbers and halves have exact products and sums in a double, which is why
        // the results can be compared for equality.
        for (size_t k = 0; k < a.size(); k++) a[k] = (double)k + 1;
        for (size_t k = 0; k < b.size(); k++) b[k] = 0.5 * (double)k - 2;
        Matrix *A = filled(c.ar, c.ac, STORAGE_REGULAR, a);
        Matrix *B = filled(c.br, c.bc, STORAGE_REGULAR, b);
        Matrix *P = make_matrix(c.pr, c.pc, "P", STORAGE_REGULAR, ALLOC_DATA);
        EXPECT_EQ(matrix_multiply(A, B, P, (signed char)c.code), 0) << c.code;
        EXPECT_EQ(contents(P), reference_product(A, B, c.code)) << c.code;
        // P still holds the first product here, so equal contents also show that the values are
        // replaced and not added to.
        EXPECT_EQ(matrix_multiply_all_regular(A, B, P, (signed char)c.code), 0) << c.code;
        EXPECT_EQ(contents(P), reference_product(A, B, c.code)) << c.code;
    }
    EXPECT_EQ(rdouble::output(), "");

    // A fixed value: (1 2 3; 4 5 6) times (1 0; 0 1; 1 1).
    Matrix *A = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    Matrix *B = filled(3, 2, STORAGE_REGULAR, {1, 0, 0, 1, 1, 1});
    Matrix *P = make_matrix(2, 2, "P", STORAGE_REGULAR, ALLOC_DATA);
    EXPECT_EQ(matrix_multiply(A, B, P, NO_TRANSPOSE), 0);
    // The first row is 1 + 3 = 4 and 2 + 3 = 5, the second 4 + 6 = 10 and 5 + 6 = 11.
    EXPECT_EQ(contents(P), (std::vector<double>{4, 5, 10, 11}));
}

// Every pairing of kinds with every code, against the element-wise product.
TEST_F(MultiplyTest, PackedOperandsEveryCode)
{
    const int kinds[] = {STORAGE_REGULAR, STORAGE_UPPER, STORAGE_LOWER, STORAGE_SYMMETRIC};
    for (int ka : kinds)
        for (int kb : kinds)
            for (int code = 0; code < 4; code++) {
                Matrix *A = filled(3, 3, ka, {1, 2, 3, 4, 5, 6, 7, 8, 9});
                Matrix *B = filled(3, 3, kb, {2, -1, 0.5, 3, -2, 1, 4, 0, -3});
                Matrix *P = make_matrix(3, 3, "P", STORAGE_REGULAR, ALLOC_DATA);
                EXPECT_EQ(matrix_multiply(A, B, P, (signed char)code), 0) << ka << kb << code;
                EXPECT_EQ(contents(P), reference_product(A, B, code)) << ka << " " << kb << " " << code;
            }
    EXPECT_EQ(rdouble::output(), "");

    Matrix *upper = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    Matrix *ones = filled(3, 1, STORAGE_REGULAR, {1, 1, 1});
    Matrix *P = make_matrix(3, 1, "P", STORAGE_REGULAR, ALLOC_DATA);
    EXPECT_EQ(matrix_multiply(upper, ones, P, NO_TRANSPOSE), 0);
    // The packed numbers run down the columns of the upper triangle, so the rows are (1, 2, 4),
    // (0, 3, 5) and (0, 0, 6), with sums 7, 8 and 6.
    EXPECT_EQ(contents(P), (std::vector<double>{7, 8, 6}));
    // Packed on the right with an oblong regular on the left: (1 1 1) * upper.
    Matrix *row = filled(1, 3, STORAGE_REGULAR, {1, 1, 1});
    Matrix *Q = make_matrix(1, 3, "Q", STORAGE_REGULAR, ALLOC_DATA);
    EXPECT_EQ(matrix_multiply(row, upper, Q, NO_TRANSPOSE), 0);
    // With the ones on the left the column sums come out instead: 1, 2 + 3 and 4 + 5 + 6.
    EXPECT_EQ(contents(Q), (std::vector<double>{1, 5, 15}));
}

TEST_F(MultiplyTest, SetUpVector)
{
    // The same six numbers are read under three storage kinds. Upper storage runs by columns and
    // lower storage by rows, so one is the transpose of the other: row 1 of the lower matrix is
    // (2, 3, 0), just like column 1 of the upper. Symmetric storage fills the other triangle with
    // the mirrored values, turning that into (2, 3, 5).
    Matrix *M = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    struct Case { int storage; int selector; uint32_t index; std::vector<double> expected; };
    const Case cases[] = {
        {STORAGE_UPPER, DIM_ROW, 0, {1, 2, 4}},
        {STORAGE_UPPER, DIM_ROW, 1, {0, 3, 5}},
        {STORAGE_UPPER, DIM_COLUMN, 1, {2, 3, 0}},
        {STORAGE_UPPER, 7, 2, {4, 5, 6}},   // any selector but a row is a column
        {STORAGE_LOWER, DIM_ROW, 1, {2, 3, 0}},
        {STORAGE_LOWER, DIM_COLUMN, 1, {0, 3, 5}},
        {STORAGE_LOWER, DIM_ROW, 2, {4, 5, 6}},
        {STORAGE_SYMMETRIC, DIM_ROW, 0, {1, 2, 4}},
        {STORAGE_SYMMETRIC, DIM_COLUMN, 1, {2, 3, 5}},
        {STORAGE_SYMMETRIC, DIM_ROW, 2, {4, 5, 6}},
    };
    for (const Case &c : cases) {
        M->storage = c.storage;
        // The start value of -9 shows that the zeros of the empty triangle are really written.
        std::vector<double> out(3, -9.0);
        EXPECT_EQ(set_up_vector(M, c.selector, c.index, out.data()), 0);
        EXPECT_EQ(out, c.expected) << c.storage << " " << c.selector << " " << c.index;
    }

    Matrix *R = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    std::vector<double> out(3, -9.0);
    EXPECT_EQ(set_up_vector(R, DIM_ROW, 1, out.data()), 0);
    EXPECT_EQ(out, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(set_up_vector(R, DIM_COLUMN, 2, out.data()), 0);
    // A column of this matrix has two entries, so the last 6 is left from the row read before. The
    // vector needs as many places as the chosen row or column is long, and places beyond that are
    // not cleared.
    EXPECT_EQ(out, (std::vector<double>{3, 6, 6}));
    EXPECT_EQ(rdouble::output(), "");

    Matrix *ints = make_long_matrix(2, 2, "L", 0, ALLOC_ZERO);
    EXPECT_EQ(set_up_vector(ints, DIM_ROW, 0, out.data()), -7);
    EXPECT_EQ(rdouble::output(), "Setup: weird storage (5) supplied\n");
}

TEST_F(MultiplyTest, Refusals)
{
    Matrix *A = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    Matrix *B = filled(3, 2, STORAGE_REGULAR, {1, 0, 0, 1, 1, 1});
    Matrix *upper3 = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    Matrix *no_data = make_matrix(2, 2, "N", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *packed_result = make_matrix(2, 2, "U", STORAGE_UPPER, ALLOC_DATA);
    Matrix *P22 = filled(2, 2, STORAGE_REGULAR, {-1, -1, -1, -1});
    Matrix *P33 = filled(3, 3, STORAGE_REGULAR, std::vector<double>(9, -1.0));
    // The cases also pin down what counts as non-conformable: the result's shape matters as well
    // as the inner lengths. A times B is 2 by 2, so a 3 by 3 result is refused although the
    // operands fit each other. A bad code gets the same message for packed operands as for regular
    // ones.
    struct Case { Matrix *A; Matrix *B; Matrix *P; int code; int result; const char *message; };
    const Case cases[] = {
        {A, B, nullptr, 0, -11, "Matrix_multiply; result empty or has no data\n"},
        {A, B, no_data, 0, -11, "Matrix_multiply; result empty or has no data\n"},
        {A, B, packed_result, 0, -6, "Matrix_multiply; result should have regular storage\n"},
        {A, B, P22, 7, -4, "Mult/reg, weird transpose (7) found\n"},
        {upper3, upper3, P33, -1, -4, "Mult/reg, weird transpose (-1) found\n"},
        {A, B, P33, 0, -2, "Mult/Reg: No transposes, non-conformable\n"},
        {A, B, P33, 1, -2, "Mult/Reg: Transpose first, non-conformable\n"},
        {A, A, P33, 2, -2, "Mult/Reg: Transpose second, non-conformable\n"},
        {A, B, P22, 3, -2, "Mult/Reg: Transpose both, non-conformable\n"},
        {upper3, A, P33, 0, -2, "Mult, No tranposes, non-conformable matrices\n"},
        {upper3, A, P33, 1, -2, "Mult, tranpose first, non-conformable matrices\n"},
        {upper3, B, P33, 2, -2, "Mult, tranpose second, non-conformable matrices\n"},
        {upper3, B, P33, 3, -2, "Mult, tranpose both, non-conformable matrices\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matrix_multiply(c.A, c.B, c.P, (signed char)c.code), c.result) << c.message;
        EXPECT_EQ(rdouble::take_output(), c.message);
    }
    // The shared results went through all the refusals, so their intact -1 values show that no
    // refused call wrote to them.
    EXPECT_EQ(contents(P22), std::vector<double>(4, -1.0));
    EXPECT_EQ(contents(P33), std::vector<double>(9, -1.0));
    // The non-conformable cases ran after this message, so those refusals print their text without
    // replacing error_text.
    EXPECT_STREQ(error_text, "Mult/reg, weird transpose (-1) found\n");

    // Only the low byte of the code counts: 256 + 1 is a plain transpose-first.
    Matrix *P24 = make_matrix(2, 2, "P", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *C = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    // Cast to signed char, 257 becomes 1. The product is then C transposed times C: 1 + 9 = 10, 2
    // + 12 = 14 and 4 + 16 = 20.
    const int wide_code = 257;
    EXPECT_EQ(matrix_multiply(C, C, P24, (signed char)wide_code), 0);
    EXPECT_EQ(contents(P24), (std::vector<double>{10, 14, 14, 20}));

    // An operand the product can't spell out: refused once, P untouched.
    Matrix *ints = make_long_matrix(2, 2, "L", 0, ALLOC_ZERO);
    // The multiply reports -6 where set_up_vector alone gives -7 for the same storage; the message
    // is the same.
    EXPECT_EQ(matrix_multiply(ints, C, P22, NO_TRANSPOSE), -6);
    EXPECT_EQ(rdouble::take_output(), "Setup: weird storage (5) supplied\n");
    EXPECT_EQ(contents(P22), std::vector<double>(4, -1.0));
}

// The packed path's work vectors: a is asked for first, then b.
TEST_F(MultiplyTest, WorkVectorAllocationFailures)
{
    const char *names[4] = {"no tranposes", "tranpose first", "tranpose second", "tranpose both"};
    for (int code = 0; code < 4; code++)
        for (long refused = 0; refused < 2; refused++) {
            // One packed operand is enough to take the path that needs work vectors.
            Matrix *A = filled(3, 3, STORAGE_SYMMETRIC, {1, 2, 3, 4, 5, 6});
            Matrix *B = filled(3, 3, STORAGE_REGULAR, std::vector<double>(9, 1.0));
            Matrix *P = filled(3, 3, STORAGE_REGULAR, std::vector<double>(9, -1.0));
            rdouble::take_output();
            // The message includes errno, so a value left by an earlier call would change the
            // expected text.
            errno = 0;
            // The argument is how many allocations succeed first: 0 refuses a, while 1 lets a
            // through and refuses b. It is set after the matrices are made, so that their own
            // allocations don't use up the count.
            rdouble::refuse_allocation(refused);
            EXPECT_EQ(matrix_multiply(A, B, P, (signed char)code), -5);
            EXPECT_EQ(rdouble::take_output(), std::string("Unable to alloc 3 doubles, error 0\nMult, ") + names[code] +
                                                  ", couldn't allocate " + (refused == 0 ? "a" : "b") + "\n");
            EXPECT_EQ(contents(P), std::vector<double>(9, -1.0));
        }
}

TEST_F(MultiplyTest, EmptyInnerLengthGivesZeros)
{
    Matrix *A = make_matrix(2, 0, "A", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *B = make_matrix(0, 3, "B", STORAGE_REGULAR, ALLOC_DATA);
    // An empty sum is 0, and the -1 start values show that the zeros are written even though there
    // is nothing to add.
    Matrix *P = filled(2, 3, STORAGE_REGULAR, std::vector<double>(6, -1.0));
    EXPECT_EQ(matrix_multiply(A, B, P, NO_TRANSPOSE), 0);
    EXPECT_EQ(contents(P), std::vector<double>(6, 0.0));
}

TEST_F(MultiplyTest, TraceWithBose)
{
    Matrix *A = filled(1, 2, STORAGE_REGULAR, {1, 2});
    Matrix *B = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    Matrix *P = make_matrix(1, 2, "P", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *Q = make_matrix(2, 1, "Q", STORAGE_REGULAR, ALLOC_DATA);
    bose = 4;
    EXPECT_EQ(matrix_multiply(A, B, P, NO_TRANSPOSE), 0);
    EXPECT_EQ(matrix_multiply(B, A, Q, TRANSPOSE_SECOND), 0);   // traced only without transposes
    // The trace level is global, so it is put back before anything else multiplies.
    bose = 0;
    EXPECT_EQ(rdouble::output(), "Filling result row 0 col 0\nFilling result row 0 col 1\n");
    EXPECT_EQ(contents(P), (std::vector<double>{7, 10}));
    // B times A transposed gives 1 + 4 = 5 and 3 + 8 = 11, the same arithmetic without a trace.
    EXPECT_EQ(contents(Q), (std::vector<double>{5, 11}));
}
