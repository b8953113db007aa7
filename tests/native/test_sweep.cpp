/*
 * Checks the dense linear algebra routines, from the in-place sweep up to weighted least squares,
 * against small matrices whose answers can be worked out by hand. Each test fills matrices, calls
 * a routine, then compares its return code, the contents it left and the text it printed. Output
 * collects until a test takes it, so an expectation of empty output covers everything printed
 * since the last take. Regular matrices are listed by rows, packed upper triangles by columns. The
 * least squares tests share one data set, so plain, reusing and weighted regressions must all
 * arrive at the same coefficients.
 */
#include <cerrno>
#include <cmath>
#include <vector>

#include "matrix/sweep.h"
#include "matrix_values.h"
#include "r_double.h"

namespace {

// Symmetric with determinant 44, which is why the inverse below is written in 44ths: its first
// entry is (3 * 5 - 0.5 * 0.5) / 44 = 14.75 / 44.
const std::vector<double> kSymmetric3 = {4, 1, 2, 1, 3, 0.5, 2, 0.5, 5};
const std::vector<double> kInverse3 = {14.75 / 44, -4.0 / 44, -0.125, -4.0 / 44, 16.0 / 44, 0, -0.125, 0, 0.25};

// X = ((1, 2), (1, 3), (1, 5), (1, 7)), y = (1, 2, 2.5, 4): beta = (2, 32.5) / 59.
const std::vector<double> kX = {1, 2, 1, 3, 1, 5, 1, 7};
const std::vector<double> kY = {1, 2, 2.5, 4};
// From the normal equations: X'X = ((4, 17), (17, 87)) has determinant 4 * 87 - 17 * 17 = 59, and
// X'y = (9.5, 48.5). The slope is (4 * 48.5 - 17 * 9.5) / 59 = 32.5 / 59.
const std::vector<double> kBeta = {2.0 / 59, 32.5 / 59};

}  // namespace

// Every test is a call from R of its own.
class SweepTest : public RTest {
protected:
    void SetUp() override
    {
        RTest::SetUp();
        // Work matrices kept by a reusing regression belong to the call that made them. A new
        // serial number keeps a test from picking up a set made in the test before it.
        r_call_serial++;
    }
};

TEST_F(SweepTest, SweepingEveryColumnInverts)
{
    Matrix *M = filled(3, 3, STORAGE_REGULAR, kSymmetric3);
    // A null mask sweeps all the columns, and after the last one the matrix holds its own inverse.
    EXPECT_EQ(sweep(M, nullptr), 0);
    expect_contents_near(M, kInverse3, 1e-12);

    // matrix_invert into a second matrix leaves the first as it was.
    Matrix *A = filled(3, 3, STORAGE_REGULAR, kSymmetric3);
    Matrix *out = zeroed(3, 3);
    EXPECT_EQ(matrix_invert(A, out, 0), 0);
    expect_contents_near(out, kInverse3, 1e-12);
    EXPECT_EQ(contents(A), kSymmetric3);
    EXPECT_EQ(rdouble::output(), "");
}

// Swept on the cross products of [X y], all columns but the last leave the
// coefficients, their negatives and the residual sum of squares.
TEST_F(SweepTest, SweepAllButLastSolvesLeastSquares)
{
    // The upper left 2 by 2 block is X'X, the last column and row hold X'y, and the corner is y'y
    // = 1 + 4 + 6.25 + 16 = 27.25.
    Matrix *M = filled(3, 3, STORAGE_REGULAR, {4, 17, 9.5, 17, 87, 48.5, 9.5, 48.5, 27.25});
    EXPECT_EQ(sweep_all_but_last(M), 1);
    // The last column holds beta, 2 / 59 and 32.5 / 59, and the last row its negatives. The corner
    // drops from 27.25 to 27.25 - (2 * 9.5 + 32.5 * 48.5) / 59 = 0.2119.
    EXPECT_NEAR(M->data[2], 0.0339, 5e-5);
    EXPECT_NEAR(M->data[5], 0.5508, 5e-5);
    EXPECT_NEAR(M->data[6], -0.0339, 5e-5);
    EXPECT_NEAR(M->data[7], -0.5508, 5e-5);
    EXPECT_NEAR(M->data[8], 0.2119, 5e-5);

    // With a single column there is nothing to sweep, so the zero pivot is not tested and the
    // matrix stays as it is.
    Matrix *single = filled(1, 1, STORAGE_REGULAR, {0.0});
    EXPECT_EQ(sweep_all_but_last(single), 1);
    EXPECT_EQ(single->data[0], 0.0);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(SweepTest, SmallPivotStopsWithTheEarlierColumnsSwept)
{
    // Sweeping column 0 on pivot 1 turns the corner into 4 - 2 * 2 = 0, so column 1 has no usable
    // pivot. The first sweep is not undone: its negated multiplier, -2, stays in the second row.
    Matrix *M = filled(2, 2, STORAGE_REGULAR, {1, 2, 2, 4});
    EXPECT_EQ(sweep(M, nullptr), -8);
    EXPECT_EQ(rdouble::take_output(), "Sweep too small at column 1\n");
    EXPECT_EQ(contents(M), (std::vector<double>{1, 2, -2, 0}));

    // A failing sweep inside sweep_all_but_last is reported by the sweep alone.
    Matrix *N = filled(3, 3, STORAGE_REGULAR, {0, 1, 1, 1, 1, 1, 1, 1, 1});
    // The return value is 1 here too, as after a full solve, so only the printed line tells the
    // two apart.
    EXPECT_EQ(sweep_all_but_last(N), 1);
    EXPECT_EQ(rdouble::take_output(), "Sweep too small at column 0\n");
}

TEST_F(SweepTest, MaskSkipsColumns)
{
    Matrix *M = filled(2, 2, STORAGE_REGULAR, {2, 0, 0, 0});
    // A nonzero entry means sweep this column. Column 1 has a zero pivot and would stop the sweep
    // if the mask did not pass over it.
    int mask[] = {1, 0};
    EXPECT_EQ(sweep(M, mask), 0);
    EXPECT_EQ(contents(M), (std::vector<double>{0.5, 0, 0, 0}));
}

TEST_F(SweepTest, Refusals)
{
    Matrix *packed = filled(2, 2, STORAGE_SYMMETRIC, {1, 0, 1});
    EXPECT_EQ(sweep(packed, nullptr), -6);
    EXPECT_EQ(rdouble::take_output(), "Can't sweep non-regular matrix\n");

    Matrix *M = filled(3, 3, STORAGE_REGULAR, kSymmetric3);
    // Refuses the first allocation, the three ints needed for a 3 by 3 matrix. Both the allocator
    // and the caller print a line, and the matrix must not have been touched by then.
    rdouble::refuse_allocation(0);
    EXPECT_EQ(sweep_all_but_last(M), -5);
    EXPECT_EQ(rdouble::take_output(), "Unable to alloc 3 ints\nSweep all but last: Couldn't allocate 3 ints\n");
    EXPECT_EQ(contents(M), kSymmetric3);
}

TEST_F(SweepTest, InvertUpperTriangle)
{
    // ((2, 1), (0, 4)) packed.
    Matrix *U = filled(2, 2, STORAGE_UPPER, {2, 1, 4});
    // The off-diagonal entry of the inverse is -1 / (2 * 4) = -0.125.
    EXPECT_EQ(invert_upper_triangle(U, nullptr, 0), 0);
    expect_contents_near(U, (std::vector<double>{0.5, -0.125, 0.25}), 1e-15);

    // In place on 3 by 3: U times the result is the identity.
    const std::vector<double> upper3 = {2, 1, 4, 3, -1, 5};   // ((2, 1, 3), (0, 4, -1), (0, 0, 5))
    Matrix *T = filled(3, 3, STORAGE_UPPER, upper3);
    Matrix *inverse = zeroed(3, 3, STORAGE_UPPER);
    // The inverse goes into a second matrix and T has to survive, because the product below
    // multiplies by it.
    EXPECT_EQ(matrix_invert(T, inverse, 0), 0);
    EXPECT_EQ(contents(T), upper3);
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t j = 0; j < 3; j++) {
            double sum = 0;
            // All nine entries are summed, so matrix_element has to read the unstored part below
            // the diagonal as zero.
            for (uint32_t k = 0; k < 3; k++) sum += matrix_element(T, i, k) * matrix_element(inverse, k, j);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
        }

    // Flag 1 leaves the last column alone.
    Matrix *partial = filled(3, 3, STORAGE_UPPER, upper3);
    EXPECT_EQ(invert_upper_triangle(partial, nullptr, 1), 0);
    // Packing by columns puts the last column in the final three places, so 3, -1, 5 stay while
    // the leading 2 by 2 triangle is inverted as above.
    expect_contents_near(partial, (std::vector<double>{0.5, -0.125, 0.25, 3, -1, 5}), 1e-15);

    // A diagonal entry of 1e-11 already counts as zero. The code is the negated position counted
    // from one, so the second entry gives -2.
    Matrix *singular = filled(2, 2, STORAGE_UPPER, {1, 1, 1e-11});
    EXPECT_EQ(invert_upper_triangle(singular, nullptr, 0), -2);
    // The only column is also the last one, which flag 1 leaves out, so its zero is no failure.
    Matrix *empty = filled(1, 1, STORAGE_UPPER, {0});
    EXPECT_EQ(invert_upper_triangle(empty, nullptr, 1), 0);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(SweepTest, CholeskyFactor)
{
    Matrix *A = filled(2, 2, STORAGE_REGULAR, {4, 2, 2, 3});
    EXPECT_EQ(Cholesky(A, nullptr), 0);
    // The upper factor: 2 = sqrt(4), 1 = 2 / 2 and sqrt(3 - 1 * 1). In regular storage the entry
    // below the diagonal is cleared.
    expect_contents_near(A, (std::vector<double>{2, 1, 0, std::sqrt(2.0)}), 1e-15);

    // Into a packed triangle; the source is left as it was.
    Matrix *B = filled(2, 2, STORAGE_REGULAR, {4, 2, 2, 3});
    Matrix *packed = zeroed(2, 2, STORAGE_UPPER);
    EXPECT_EQ(Cholesky(B, packed), 0);
    expect_contents_near(packed, (std::vector<double>{2, 1, std::sqrt(2.0)}), 1e-15);
    EXPECT_EQ(contents(B), (std::vector<double>{4, 2, 2, 3}));

    EXPECT_EQ(Cholesky(filled(2, 2, STORAGE_REGULAR, {0, 1, 1, 1}), nullptr), -1);
    // The first pivot is fine, but the second becomes 1 - 1 * 1 = 0, hence -2.
    EXPECT_EQ(Cholesky(filled(2, 2, STORAGE_REGULAR, {1, 1, 1, 1}), nullptr), -2);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(SweepTest, GramSchmidt)
{
    Matrix *X = filled(2, 2, STORAGE_REGULAR, {3, 1, 4, 2});
    Matrix *Q = zeroed(2, 2);
    // Filled with nines so that the zero expected below the diagonal has to be written by gs.
    Matrix *R = filled(2, 2, STORAGE_REGULAR, {9, 9, 9, 9});
    // -1 means that the columns are independent; otherwise the result is the index of the first
    // dependent column, counted from zero. Column (3, 4) has length 5, (1, 2) projects onto it
    // with 0.6 + 1.6 = 2.2, and the remainder (-0.32, 0.24) has length 0.4.
    EXPECT_EQ(gs(X, Q, R, 0), -1);
    expect_contents_near(Q, (std::vector<double>{0.6, -0.8, 0.8, 0.6}), 1e-14);
    expect_contents_near(R, (std::vector<double>{5, 2.2, 0, 0.4}), 1e-14);
    EXPECT_EQ(contents(X), (std::vector<double>{3, 1, 4, 2}));

    Matrix *equal = filled(3, 2, STORAGE_REGULAR, {1, 1, 2, 2, 3, 3});
    Matrix *packed = zeroed(2, 2, STORAGE_UPPER);
    EXPECT_EQ(gs(equal, nullptr, packed, 0), 1);
    // With a limit of 1 only the first column has to be independent.
    Matrix *again = filled(3, 2, STORAGE_REGULAR, {1, 1, 2, 2, 3, 3});
    EXPECT_EQ(gs(again, nullptr, packed, 1), -1);
    // The second column equals the first, so its projection is the column's own length, sqrt(1 + 4
    // + 9).
    EXPECT_NEAR(packed->data[1], std::sqrt(14.0), 1e-14);
    EXPECT_EQ(gs(filled(2, 1, STORAGE_REGULAR, {0, 0}), nullptr, packed, 0), 0);
}

TEST_F(SweepTest, RegressLeastSquares)
{
    Matrix *X = filled(4, 2, STORAGE_REGULAR, kX);
    Matrix *y = filled(4, 1, STORAGE_REGULAR, kY);
    Matrix *beta = zeroed(2, 1);
    Matrix *variances = zeroed(2, 1);
    EXPECT_EQ(regress_ls(X, y, beta, variances, 0), 0);
    expect_contents_near(beta, kBeta, 1e-12);
    // These are the diagonal of the inverse of X'X, not multiplied by the residual variance.
    expect_contents_near(variances, (std::vector<double>{87.0 / 59, 4.0 / 59}), 1e-12);
    EXPECT_EQ(contents(X), kX);

    Matrix *dependent = filled(4, 2, STORAGE_REGULAR, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(regress_ls(dependent, y, beta, nullptr, 0), -1);

    // A wrong-sized beta reaches the product, which refuses it.
    Matrix *wrong = zeroed(3, 1);
    EXPECT_EQ(regress_ls(X, y, wrong, nullptr, 0), -2);
    EXPECT_EQ(rdouble::take_output(), "Mult, No tranposes, non-conformable matrices\n");
}

TEST_F(SweepTest, ReusedWorkMatrices)
{
    Matrix *X = filled(4, 2, STORAGE_REGULAR, kX);
    Matrix *y = filled(4, 1, STORAGE_REGULAR, kY);
    Matrix *beta = zeroed(2, 1);

    const long before = rdouble::allocation_calls();
    EXPECT_EQ(regress_ls(X, y, beta, nullptr, 1), 0);
    // Counting both calls and subtracting cancels the allocations that every call makes, which
    // leaves the work matrices alone.
    const long making = rdouble::allocation_calls() - before;
    EXPECT_EQ(regress_ls(X, y, beta, nullptr, 1), 0);
    const long reusing = rdouble::allocation_calls() - before - making;
    EXPECT_EQ(making - reusing, 6);   // three records and their arrays
    expect_contents_near(beta, kBeta, 1e-12);

    // Other sizes get their own matrices.
    Matrix *X3 = filled(4, 3, STORAGE_REGULAR, {1, 2, 0, 1, 3, 1, 1, 5, 0, 1, 7, 1});
    Matrix *beta3 = zeroed(3, 1);
    EXPECT_EQ(regress_ls(X3, y, beta3, nullptr, 1), 0);
}

// R reclaims the work matrices when the call that made them returns; a
// reusing call in a later call makes them again.
TEST_F(SweepTest, ReuseInALaterCallFromR)
{
    Matrix *X = filled(4, 2, STORAGE_REGULAR, kX);
    Matrix *y = filled(4, 1, STORAGE_REGULAR, kY);
    Matrix *beta = zeroed(2, 1);
    EXPECT_EQ(regress_ls(X, y, beta, nullptr, 1), 0);

    rdouble::reset();   // the call from R returns
    r_call_serial++;    // and the next one begins
    // The reset ended the life of the earlier matrices as well, so the inputs are built again
    // before use.
    X = filled(4, 2, STORAGE_REGULAR, kX);
    y = filled(4, 1, STORAGE_REGULAR, kY);
    beta = zeroed(2, 1);
    const long before = rdouble::allocation_calls();
    EXPECT_EQ(regress_ls(X, y, beta, nullptr, 1), 0);
    // A lower bound, since the count also takes in whatever the call allocates besides the work
    // matrices.
    EXPECT_GE(rdouble::allocation_calls() - before, 6);
    expect_contents_near(beta, kBeta, 1e-12);
}

TEST_F(SweepTest, RegressFailsWhenWorkMatricesCannotBeMade)
{
    Matrix *X = filled(4, 2, STORAGE_REGULAR, kX);
    Matrix *y = filled(4, 1, STORAGE_REGULAR, kY);
    Matrix *beta = filled(2, 1, STORAGE_REGULAR, {7, 7});
    // The allocation message prints errno, so a value left from earlier would change the expected
    // text.
    errno = 0;
    rdouble::refuse_allocation(3);   // the array of "R matrix"
    EXPECT_EQ(regress_ls(X, y, beta, nullptr, 1), -5);
    EXPECT_EQ(rdouble::take_output(), "Unable to alloc 3 doubles, error 0\n"
                                      "Allocation for 3 doubles failed on R matrix\n");
    // The sevens show that beta is not written when the regression fails this early.
    EXPECT_EQ(contents(beta), (std::vector<double>{7, 7}));
    // The next reusing call does not take the half-made set.
    EXPECT_EQ(regress_ls(X, y, beta, nullptr, 1), 0);
    expect_contents_near(beta, kBeta, 1e-12);
}

TEST_F(SweepTest, WeightedLeastSquares)
{
    Matrix *X = filled(4, 2, STORAGE_REGULAR, kX);
    Matrix *y = filled(4, 1, STORAGE_REGULAR, kY);
    Matrix *Xw = zeroed(4, 2);
    Matrix *yw = zeroed(4, 1);
    Matrix *beta = zeroed(2, 1);

    // Equal weights leave the fit as it is.
    EXPECT_EQ(regress_wls(X, y, filled(4, 1, STORAGE_REGULAR, {2, 2, 2, 2}), nullptr, beta, Xw, yw, 0), 0);
    expect_contents_near(beta, kBeta, 1e-12);

    EXPECT_EQ(regress_wls(X, y, filled(4, 1, STORAGE_REGULAR, {1, 2, 4, 0.5}), nullptr, beta, Xw, yw, 0), 0);
    // Each row is divided by its weight, so a larger weight makes a row count for less: row 3
    // becomes (1, 5) / 4 = (0.25, 1.25), and its y becomes 2.5 / 4 = 0.625.
    expect_contents_near(Xw, (std::vector<double>{1, 2, 0.5, 1.5, 0.25, 1.25, 2, 14}), 1e-15);
    expect_contents_near(yw, (std::vector<double>{1, 1, 0.625, 8}), 1e-15);
    EXPECT_EQ(contents(X), kX);

    // The regression's failure is not passed on.
    Matrix *dependent = filled(4, 2, STORAGE_REGULAR, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(regress_wls(dependent, y, filled(4, 1, STORAGE_REGULAR, {1, 1, 1, 1}), nullptr, beta, Xw, yw, 0), 0);
}

// A work matrix that can't take its copy stops the weighted fit there.
TEST_F(SweepTest, WeightedLeastSquaresRefusedWorkMatrices)
{
    Matrix *X = filled(4, 2, STORAGE_REGULAR, kX);
    Matrix *y = filled(4, 1, STORAGE_REGULAR, kY);
    Matrix *weights = filled(4, 1, STORAGE_REGULAR, {1, 1, 1, 1});
    Matrix *beta = filled(2, 1, STORAGE_REGULAR, {7, 7});
    Matrix *no_data = make_matrix(4, 2, "N", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *short_y = zeroed(2, 1);
    // The copy's own code comes back: -5 for a target without data, -2 for one of another size. In
    // both cases beta keeps its sevens because the regression is not reached.
    EXPECT_EQ(regress_wls(X, y, weights, nullptr, beta, no_data, zeroed(4, 1), 0), -5);
    EXPECT_EQ(rdouble::take_output(), "Can't copy to null matrix or one with no data\n");
    EXPECT_EQ(regress_wls(X, y, weights, nullptr, beta, zeroed(4, 2), short_y, 0), -2);
    EXPECT_EQ(rdouble::take_output(), "Can't copy matrices of different sizes\n");
    EXPECT_EQ(contents(short_y), (std::vector<double>{0, 0}));
    EXPECT_EQ(contents(beta), (std::vector<double>{7, 7}));
}
