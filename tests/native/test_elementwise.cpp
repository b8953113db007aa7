/*
 * Checks the elementwise matrix routines against small matrices worked out by hand. filled()
 * builds the operands, a call changes a matrix or returns a number, and contents() gives the
 * stored elements for exact comparison. Regular storage holds every position, while the upper,
 * lower and symmetric kinds hold a packed triangle, so one list of numbers can mean different
 * matrices. Refusals come back as negative codes, often with a message, and take_output() reads
 * and clears that text so that the next check starts empty.
 */
#include <cmath>
#include <vector>

#include "matrix/copy.h"
#include "matrix/elementwise.h"
#include "matrix_values.h"
#include "r_double.h"

using ElementwiseTest = RTest;

TEST_F(ElementwiseTest, ScaleAndAdd)
{
    Matrix *A = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    Matrix *B = filled(3, 3, STORAGE_UPPER, {1, 1, 1, 1, 1, 1});
    Matrix *R = make_matrix(3, 3, "R", STORAGE_UPPER, ALLOC_ZERO);
    EXPECT_EQ(scalar_multiply(A, R, 2.0), 0);
    EXPECT_EQ(contents(R, 6), (std::vector<double>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(contents(A, 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The last argument 1 adds and 2 subtracts, so this runs from 1 - 1 = 0 to 6 - 1 = 5.
    EXPECT_EQ(matrix_add(A, B, R, 2), 0);
    EXPECT_EQ(contents(R, 6), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(matrix_add(A, B, nullptr, 1), 0);   // in place
    EXPECT_EQ(contents(A, 6), (std::vector<double>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(scalar_multiply(B, nullptr, -1.0), 0);
    EXPECT_EQ(contents(B, 6), std::vector<double>(6, -1.0));

    Matrix *regular = filled(3, 3, STORAGE_REGULAR, std::vector<double>(9, 1.0));
    Matrix *narrow = filled(3, 2, STORAGE_UPPER, std::vector<double>(6, 1.0));
    // narrow shares A's storage kind, so only its shape can cause this refusal. The next call has
    // the right shape and the wrong storage, and the code is -2 again; just the message tells them
    // apart.
    EXPECT_EQ(matrix_add(A, narrow, nullptr, 1), -2);
    EXPECT_EQ(rdouble::take_output(), "Matrix add, non-conformable matrices\n");
    EXPECT_EQ(matrix_add(A, regular, nullptr, 1), -2);
    EXPECT_EQ(rdouble::take_output(), "Matrix add, unequal storage\n");
    // A refused addition must leave its in-place target as it was.
    EXPECT_EQ(contents(A, 6), (std::vector<double>{2, 3, 4, 5, 6, 7}));
}

TEST_F(ElementwiseTest, DiagonalOperations)
{
    Matrix *M = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    // A 2 by 3 matrix has two diagonal entries, at 0 and 1 * 3 + 1 = 4. Success is 1 here, unlike
    // the 0 of scalar_multiply and matrix_add.
    EXPECT_EQ(matrix_ridge(M, 0.5), 1);
    EXPECT_EQ(contents(M, 6), (std::vector<double>{1.5, 2, 3, 4, 5.5, 6}));

    Matrix *D = filled(2, 2, STORAGE_REGULAR, {2, 7, -7, -4});
    // Only the diagonal is inverted, so 7 and -7 stay. The -4 shows that an entry is judged too
    // small by its size and not by its sign.
    EXPECT_EQ(invert_diagonal(D), 1);
    EXPECT_EQ(contents(D, 4), (std::vector<double>{0.5, 7, -7, -0.25}));

    // The small entry comes last: the first must not have been inverted already.
    Matrix *tiny = filled(2, 2, STORAGE_REGULAR, {2, 0, 0, 1e-9});
    EXPECT_EQ(invert_diagonal(tiny), -8);
    EXPECT_EQ(rdouble::take_output(), "Invert-diagonal: some entry is too small\n");
    EXPECT_EQ(contents(tiny, 4), (std::vector<double>{2, 0, 0, 1e-9}));

    EXPECT_EQ(invert_diagonal(M), -2);
    EXPECT_EQ(rdouble::take_output(), "Can't do invert-diagonal on non-square matrix\n");
    Matrix *empty = make_matrix(0, 0, "E", STORAGE_REGULAR, ALLOC_DATA);
    // With no entries there is none that is too small, so an empty matrix succeeds.
    EXPECT_EQ(invert_diagonal(empty), 1);
}

TEST_F(ElementwiseTest, DivideByRootBeforeAndAfter)
{
    Matrix *A = filled(2, 2, STORAGE_REGULAR, {4, 6, 6, 18});
    Matrix *D = filled(2, 2, STORAGE_REGULAR, {4, 100, 100, 9});
    // Entry (i, j) is divided by the roots of diagonal entries i and j: 6 / (2 * 3) = 1 and 18 /
    // (3 * 3) = 2. The 100s off the diagonal have no effect.
    EXPECT_EQ(divide_by_root_before_and_after(A, D), 1);
    EXPECT_EQ(contents(A, 4), (std::vector<double>{1, 1, 1, 2}));

    Matrix *no_data = make_matrix(2, 2, "N", STORAGE_REGULAR, ALLOC_NONE);
    EXPECT_EQ(divide_by_root_before_and_after(A, nullptr), -11);
    EXPECT_EQ(rdouble::take_output(), "Can't <divide by root before and after>: null matrix\n");
    EXPECT_EQ(divide_by_root_before_and_after(A, no_data), -11);
    EXPECT_EQ(rdouble::take_output(), "Can't <divide by root before and after>: matrix has no data\n");
}

TEST_F(ElementwiseTest, Identity)
{
    Matrix *M = filled(2, 2, STORAGE_REGULAR, {5, 6, 7, 8});
    EXPECT_EQ(change_to_the_identity(M), 1);
    EXPECT_EQ(contents(M, 4), (std::vector<double>{1, 0, 0, 1}));

    Matrix *no_data = make_matrix(2, 2, "N", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *oblong = filled(2, 3, STORAGE_REGULAR, std::vector<double>(6, 5.0));
    struct Case { Matrix *M; int code; const char *message; };
    for (const Case &c : {Case{nullptr, -11, "Can't change null matrix to identity"},
                          Case{no_data, -11, "Can't make matrix with no data into identity"},
                          Case{oblong, -2, "Can't make non-square matrix into identity"}}) {
        EXPECT_EQ(change_to_the_identity(c.M), c.code);
        // These messages end without a newline, unlike the others in these tests.
        EXPECT_EQ(rdouble::take_output(), c.message);
    }
    EXPECT_EQ(contents(oblong, 6), std::vector<double>(6, 5.0));
}

TEST_F(ElementwiseTest, SumsAndMeans)
{
    Matrix *regular = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 6});
    EXPECT_EQ(matrix_sum(regular), 12.0);
    EXPECT_EQ(matrix_mean(regular), 3.0);
    Matrix *upper = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(matrix_sum(upper), 21.0);
    // The mean divides by the stored elements, 21 / 6 = 3.5, and not by the 9 positions of the
    // full matrix.
    EXPECT_EQ(matrix_mean(upper), 3.5);
    Matrix *symmetric = filled(3, 3, STORAGE_SYMMETRIC, {1, 2, 3, 4, 5, 6});
    // Symmetric storage is refused with -6 and without a message, as the output check at the end
    // confirms.
    EXPECT_EQ(matrix_sum(symmetric), -6.0);
    EXPECT_EQ(matrix_mean(symmetric), -6.0);

    Matrix *empty = make_matrix(0, 3, "E", STORAGE_REGULAR, ALLOC_DATA);
    EXPECT_EQ(matrix_sum(empty), 0.0);
    // The sum over no elements is 0, but the mean divides 0 by 0 and gives NaN.
    EXPECT_TRUE(std::isnan(matrix_mean(empty)));
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(ElementwiseTest, SumOfSquares)
{
    const std::vector<double> values{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(sum_of_squares(filled(2, 3, STORAGE_REGULAR, values)), 91.0);
    EXPECT_EQ(sum_of_squares(filled(3, 3, STORAGE_LOWER, values)), 91.0);
    // Diagonal 1, 3, 6 once; off-diagonal 2, 4, 5 twice.
    EXPECT_EQ(sum_of_squares(filled(3, 3, STORAGE_SYMMETRIC, values)), 46.0 + 2 * 45.0);
    Matrix *ints = make_long_matrix(2, 2, "L", 0, ALLOC_ZERO);
    EXPECT_EQ(sum_of_squares(ints), 0.0);
}

TEST_F(ElementwiseTest, NormOfDifference)
{
    Matrix *a = filled(2, 1, STORAGE_REGULAR, {1, 2});
    Matrix *b = filled(2, 1, STORAGE_REGULAR, {4, 6});
    // The result is the squared norm, 9 + 16 = 25, with no root taken.
    EXPECT_EQ(norm_of_difference(a, b), 25.0);
    EXPECT_EQ(norm_of_difference(filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4}), b), -6.0);
    EXPECT_EQ(rdouble::take_output(), "Norm only makes sense on two one-column vectors\n");
    EXPECT_EQ(norm_of_difference(a, filled(3, 1, STORAGE_REGULAR, {1, 2, 3})), -2.0);
    EXPECT_EQ(rdouble::take_output(), "Norm called, but vectors have different lengths\n");
    Matrix *empty = make_matrix(0, 1, "E", STORAGE_REGULAR, ALLOC_DATA);
    EXPECT_EQ(norm_of_difference(empty, empty), 0.0);
}

TEST_F(ElementwiseTest, MatricesEqual)
{
    Matrix *A = filled(2, 2, STORAGE_REGULAR, {0, 0, 0, 0});
    struct Case { std::vector<double> b; int first; int at_largest; double largest; };
    const Case cases[] = {
        {{0, 0, 0, 0}, -1, -1, 0.0},
        {{0.05, 0, 0, 0}, -1, -1, 0.0},   // within the tolerance
        {{3, 1, 2, 0}, 0, 0, 3.0},        // largest difference first
        {{0, 1, -3, 2}, 1, 2, 3.0},       // first and largest differ
        {{0, 2, 0, -2}, 1, 1, 2.0},       // a tie keeps the first
    };
    for (const Case &c : cases) {
        Matrix *B = filled(2, 2, STORAGE_REGULAR, c.b);
        // A null last argument asks for the first index whose difference exceeds the tolerance. A
        // pointer asks for the index of the largest difference and receives its size: {0, 1, -3,
        // 2} gives 1, then 2 with 3.0 stored.
        EXPECT_EQ(matrices_equal(A, B, 0.1, nullptr), c.first);
        double largest = 0.0;
        EXPECT_EQ(matrices_equal(A, B, 0.1, &largest), c.at_largest);
        EXPECT_EQ(largest, c.largest);
    }
    // The caller's starting value takes part.
    double largest = 5.0;
    // The search starts from 5.0 and none of 3, 1, 2 exceeds it. So -1 means equal within the
    // tolerance only when the caller starts from 0.
    EXPECT_EQ(matrices_equal(A, filled(2, 2, STORAGE_REGULAR, {3, 1, 2, 0}), 0.1, &largest), -1);
    EXPECT_EQ(largest, 5.0);

    // Both matrices hold the same four zeros, but the shapes must match as well.
    EXPECT_EQ(matrices_equal(A, filled(1, 4, STORAGE_REGULAR, {0, 0, 0, 0}), 0.1, nullptr), -2);
    EXPECT_EQ(rdouble::take_output(), "Matrices equal, non-conformable matrices\n");
    EXPECT_EQ(matrices_equal(A, filled(2, 2, STORAGE_LOWER, {0, 0, 0}), 0.1, nullptr), -6);
    EXPECT_EQ(rdouble::take_output(), "Matrices equal, unequal storage\n");
    Matrix *empty = make_matrix(0, 0, "E", STORAGE_REGULAR, ALLOC_DATA);
    EXPECT_EQ(matrices_equal(empty, empty, 0.0, nullptr), -1);
}

TEST_F(ElementwiseTest, IsSymmetric)
{
    EXPECT_EQ(is_symmetric(filled(2, 2, STORAGE_REGULAR, {1, 2, 2 + 1e-9, 1})), 1);
    EXPECT_EQ(is_symmetric(filled(2, 2, STORAGE_REGULAR, {1, 2, 2.1, 1})), 0);
    // A matrix that is not square gets the plain answer 0, not a negative code.
    EXPECT_EQ(is_symmetric(filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6})), 0);
    EXPECT_EQ(is_symmetric(filled(2, 2, STORAGE_SYMMETRIC, {1, 2, 3})), 1);
    EXPECT_EQ(is_symmetric(make_matrix(0, 0, "E", STORAGE_REGULAR, ALLOC_DATA)), 1);
}

TEST_F(ElementwiseTest, DotProducts)
{
    double p[] = {1, 2, 3, 4, 5, 6};
    double q[] = {1, 10, 100};
    // Steps of 2 and 1 pick 1, 3, 5 from p and 1, 10, 100 from q.
    EXPECT_EQ(dot(p, q, 2, 1, 3), 1 + 30 + 500.0);
    EXPECT_EQ(dot(p, q, 1, 1, 0), 0.0);

    Matrix *A = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    Matrix *B = filled(3, 2, STORAGE_REGULAR, {1, 0, 0, 1, 1, 1});
    // Row 1 of A is (4, 5, 6) and column 0 of B is (1, 0, 1).
    EXPECT_EQ(matdot(A, DIM_ROW, 1, B, DIM_COLUMN, 0), 4 + 6.0);
    EXPECT_EQ(matdot(A, DIM_COLUMN, 2, A, DIM_COLUMN, 1), 3 * 2 + 6 * 5.0);
    EXPECT_EQ(madtot(A, DIM_ROW, 0, A, DIM_ROW, 1), 4 + 10 + 18.0);
    EXPECT_EQ(rdouble::output(), "");

    EXPECT_EQ(madtot(A, 0, 0, B, DIM_ROW, 0), -7.0);
    EXPECT_EQ(rdouble::take_output(), "Madtot: weird dim_1 (0) supplied\n");
    EXPECT_EQ(matdot(A, DIM_ROW, 0, B, 3, 0), -7.0);
    EXPECT_EQ(rdouble::take_output(), "Madtot: weird dim_2 (3) supplied\n");
    // The message also stays in error_text after the captured output has been cleared.
    EXPECT_STREQ(error_text, "Madtot: weird dim_2 (3) supplied\n");
    Matrix *upper = filled(2, 2, STORAGE_UPPER, {1, 2, 3});
    EXPECT_EQ(matdot(A, DIM_ROW, 0, upper, DIM_ROW, 0), -6.0);
    EXPECT_EQ(rdouble::take_output(), "Matdot: matrices don't have regular storage\n");
}

// The packed kinds keep their diagonal at k(k+1)/2 + k and hold n(n+1)/2
// elements: the diagonal operations must stay inside that layout.
TEST_F(ElementwiseTest, DiagonalOperationsOnPackedKinds)
{
    for (int kind : {STORAGE_UPPER, STORAGE_LOWER, STORAGE_SYMMETRIC}) {
        Matrix *M = filled(3, 3, kind, {2, 7, 4, 7, 7, 8});   // diagonal 2, 4, 8
        // The diagonal sits at indices 0, 2 and 5. Stepping by n + 1 as in regular storage would
        // hit index 4 and then run past the 6 elements.
        EXPECT_EQ(matrix_ridge(M, 10.0), 1);
        EXPECT_EQ(contents(M), (std::vector<double>{12, 7, 14, 7, 7, 18})) << kind;

        Matrix *D = filled(3, 3, kind, {2, 7, 4, 7, 7, 8});
        EXPECT_EQ(invert_diagonal(D), 1);
        EXPECT_EQ(contents(D), (std::vector<double>{0.5, 7, 0.25, 7, 7, 0.125})) << kind;
        Matrix *tiny = filled(2, 2, kind, {1, 5, 1e-9});
        EXPECT_EQ(invert_diagonal(tiny), -8) << kind;
        EXPECT_EQ(rdouble::take_output(), "Invert-diagonal: some entry is too small\n");

        EXPECT_EQ(change_to_the_identity(M), 1);
        EXPECT_EQ(contents(M), (std::vector<double>{1, 0, 1, 0, 0, 1})) << kind;

        Matrix *diagonal = filled(3, 3, kind, {1, 0, 2, 0, 0, 3});
        // With zeros off the diagonal, even a triangular matrix counts as symmetric.
        EXPECT_EQ(is_symmetric(diagonal), 1) << kind;
    }
    // The 5 at index 3 is off the diagonal and its mirror position in a triangular matrix is 0.
    // The next line puts it at index 4 of a lower one.
    EXPECT_EQ(is_symmetric(filled(3, 3, STORAGE_UPPER, {1, 0, 2, 5, 0, 3})), 0);
    EXPECT_EQ(is_symmetric(filled(3, 3, STORAGE_LOWER, {1, 0, 2, 0, 5, 3})), 0);

    // ((4, 6), (6, 18)) packed, scaled by diag(4, 9) given regular or packed.
    for (Matrix *D : {filled(2, 2, STORAGE_REGULAR, {4, 100, 100, 9}), filled(2, 2, STORAGE_UPPER, {4, 100, 9})}) {
        Matrix *A = filled(2, 2, STORAGE_SYMMETRIC, {4, 6, 18});
        // The 9 lies at index 3 in the regular D and at index 2 in the packed one; both must give
        // 6 / 6 = 1 and 18 / 9 = 2.
        EXPECT_EQ(divide_by_root_before_and_after(A, D), 1);
        EXPECT_EQ(contents(A), (std::vector<double>{1, 1, 2})) << D->storage;
    }
    EXPECT_EQ(rdouble::output(), "");
}
