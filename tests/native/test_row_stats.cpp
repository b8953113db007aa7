/*
 * Checks running means and variances, the median absolute deviation, and the scaling of matrix
 * rows by either statistic. The running series lives in state behind provisional_means, not in an
 * argument, so calls must come in order: MEANS_ADD for each observation, then a finishing call
 * that turns the sums of squares into variances. Because that state outlasts a test, the fixture
 * closes the series after each one. Output arrays are often preset to values such as -1, so that
 * an entry left unwritten can be told from one that was computed.
 */
#include <cerrno>
#include <cmath>
#include <vector>

#include "matrix_values.h"
#include "r_double.h"
#include "support/row_stats.h"

// Every test leaves the module's series ended, whatever happened in it.
class RowStatsTest : public RTest {
protected:
    void TearDown() override
    {
        double mean = 0.0;
        // Finishing needs no data row, and it does nothing when no series is open, so this also
        // suits tests that closed their own or never started one.
        provisional_means(nullptr, 1, MEANS_FINISH, &mean, nullptr);
        RTest::TearDown();
    }
};

TEST_F(RowStatsTest, RunningMeansAndVariances)
{
    double means[2] = {-1, -1}, sums[2] = {-1, -1};
    const double rows[3][2] = {{1, 10}, {3, 20}, {5, 60}};
    // The first MEANS_ADD must discard the -1 presets. Column 0 then has mean 3 and squared
    // deviations 4 + 0 + 4 = 8, which finishing divides by n - 1 = 2 to give 4; column 1 gives
    // 1400 / 2 = 700.
    for (const auto &row : rows) EXPECT_EQ(provisional_means(const_cast<double *>(row), 2, MEANS_ADD, means, sums), 0);
    EXPECT_EQ(provisional_means(nullptr, 2, MEANS_FINISH, means, sums), 0);
    EXPECT_EQ(means[0], 3.0);
    EXPECT_EQ(means[1], 30.0);
    EXPECT_EQ(sums[0], 4.0);
    EXPECT_EQ(sums[1], 700.0);

    // The series ended: the next one starts afresh, and means alone are fine.
    double x = 8.0, mean = 99.0;
    EXPECT_EQ(provisional_means(&x, 1, MEANS_ADD, &mean, nullptr), 0);
    x = 4.0;
    EXPECT_EQ(provisional_means(&x, 1, MEANS_ADD, &mean, nullptr), 0);
    EXPECT_EQ(provisional_means(nullptr, 1, MEANS_FINISH, &mean, nullptr), 0);
    EXPECT_EQ(mean, 6.0);
}

TEST_F(RowStatsTest, FinishWithoutEndingKeepsCounting)
{
    double x, mean, sum;
    for (double v : {2.0, 4.0}) {
        x = v;
        provisional_means(&x, 1, MEANS_ADD, &mean, &sum);
    }
    EXPECT_EQ(provisional_means(nullptr, 1, MEANS_FINISH_AND_KEEP, &mean, &sum), 0);
    EXPECT_EQ(mean, 3.0);
    EXPECT_EQ(sum, 2.0);   // (1 + 1) / 1
    // Still the same series: a third value is the third observation.
    x = 9.0;
    provisional_means(&x, 1, MEANS_ADD, &mean, &sum);
    EXPECT_EQ(mean, 5.0);
    // An update that doesn't count: divides by the current count without adding to it.
    x = 13.0;
    provisional_means(&x, 1, 0, &mean, nullptr);
    // The expected value is 5 + (13 - 5) / 4 = 7.
    EXPECT_EQ(mean, 7.0);
    EXPECT_EQ(provisional_means(nullptr, 1, MEANS_FINISH, &mean, nullptr), 0);
}

TEST_F(RowStatsTest, FinishingWithoutASeriesChangesNothing)
{
    // Null outputs with three columns show that a finish without an open series returns before it
    // touches either array.
    EXPECT_EQ(provisional_means(nullptr, 3, MEANS_FINISH, nullptr, nullptr), 0);
    EXPECT_EQ(provisional_means(nullptr, 3, MEANS_FINISH_AND_KEEP, nullptr, nullptr), 0);
    double x = 5.0, mean = 123.0, sum = 456.0;
    EXPECT_EQ(provisional_means(&x, 1, MEANS_ADD, &mean, &sum), 0);   // a fresh series
    EXPECT_EQ(mean, 5.0);
    EXPECT_EQ(sum, 0.0);
    EXPECT_EQ(provisional_means(nullptr, 1, MEANS_FINISH, &mean, &sum), 0);
    EXPECT_TRUE(std::isnan(sum));   // one observation: 0/0
}

TEST_F(RowStatsTest, StartingWithNothingIsRefused)
{
    double mean = 7.0;
    // The refusal is an error return of -1, and the caller's mean must stay as it was.
    EXPECT_EQ(provisional_means(nullptr, 0, MEANS_ADD, &mean, nullptr), -1);
    EXPECT_EQ(mean, 7.0);
}

TEST_F(RowStatsTest, MedianAbsoluteDeviation)
{
    struct Case { std::vector<double> x; double mad; };
    // The result is the plain median of the absolute deviations, with no scale factor: {1, 2, 3,
    // 4, 100} has median 3 and deviations 2, 1, 0, 1, 97, whose median is 1.
    const Case cases[] = {
        {{1, 2, 3, 4, 100}, 1.0},
        {{1, 2, 3, 4}, 1.0},
        {{100, 4, 1, 3, 2}, 1.0},   // order of the input doesn't matter
        {{7}, 0.0},
        {{1, 1, 1, 9}, 0.0},
    };
    for (const Case &c : cases) {
        std::vector<double> x = c.x;
        // Starts nonzero so that success has to store the 0 itself.
        int status = 5;
        EXPECT_EQ(compute_mad(x.data(), (int)x.size(), &status), c.mad);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(x, c.x);   // the input is left alone
    }
    EXPECT_EQ(rdouble::output(), "");

    double x[3] = {1, 2, 3};
    int status = 0;
    errno = 0;
    rdouble::refuse_allocation(0);
    // A failure returns 0.0, which is also a valid MAD, so only the status tells the two apart.
    EXPECT_EQ(compute_mad(x, 3, &status), 0.0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(rdouble::take_output(), "Unable to alloc 3 doubles, error 0\n");
    EXPECT_EQ(compute_mad(x, 0, &status), 0.0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(rdouble::take_output(), "Can't compute the MAD of 0 values\n");
}

TEST_F(RowStatsTest, ScaleRows)
{
    Matrix *M = filled(4, 3, STORAGE_REGULAR, {2, 4, 6, 5, 5, 5, 1, 2, 3, 10, 20, 30});
    Matrix *include = filled(4, 1, STORAGE_REGULAR, {1, 1, 0, 1});
    double means[4] = {-1, -1, -1, -1}, sds[4] = {-1, -1, -1, -1};
    // Row 1 is constant: its sd is stored as 0, yet the row comes out as zeros rather than NaN,
    // because it is not divided by that 0. Row 2 has include 0, so its data and both of its
    // statistics keep their old values.
    EXPECT_EQ(scale_matrix_rows(M, 1, 1, include, 0, means, sds), 0);
    EXPECT_EQ(contents(M), (std::vector<double>{-1, 0, 1, 0, 0, 0, 1, 2, 3, -1, 0, 1}));
    EXPECT_EQ(std::vector<double>(means, means + 4), (std::vector<double>{4, 5, -1, 20}));
    EXPECT_EQ(std::vector<double>(sds, sds + 4), (std::vector<double>{2, 0, -1, 10}));

    // The series is ended after each row: a new one starts cleanly.
    double x = 3.0, mean = 0.0;
    provisional_means(&x, 1, MEANS_ADD, &mean, nullptr);
    // Had the last row's series stayed open, this mean would mix 3 with that row's values.
    EXPECT_EQ(mean, 3.0);
    provisional_means(nullptr, 1, MEANS_FINISH, &mean, nullptr);
}

TEST_F(RowStatsTest, ScaleRowsByFlags)
{
    struct Case { int centre, scale; std::vector<double> row; };
    const Case cases[] = {
        {1, 0, {-2, 0, 2}},
        {0, 1, {1, 2, 3}},
        {0, 0, {2, 4, 6}},   // statistics only
    };
    for (const Case &c : cases) {
        Matrix *M = filled(1, 3, STORAGE_REGULAR, {2, 4, 6});
        double mean = 0, sd = 0;
        // The mean and sd are reported whichever flags are set; scaling alone divides without
        // centring, so {2, 4, 6} becomes {1, 2, 3}.
        EXPECT_EQ(scale_matrix_rows(M, c.centre, c.scale, nullptr, 0, &mean, &sd), 0);
        EXPECT_EQ(contents(M), c.row);
        EXPECT_EQ(mean, 4.0);
        EXPECT_EQ(sd, 2.0);
    }
    // Given statistics are used as they stand; a tiny sd becomes 1; the arrays are optional.
    Matrix *M = filled(2, 2, STORAGE_REGULAR, {3, 5, 3, 5});
    double means[2] = {1, 1}, sds[2] = {2, 1e-12};
    // The fifth argument, 1, selects the given statistics. Row 0 becomes (3 - 1) / 2 = 1 and (5 -
    // 1) / 2 = 2; row 1 is divided by 1 instead of 1e-12, giving 2 and 4.
    EXPECT_EQ(scale_matrix_rows(M, 1, 1, nullptr, 1, means, sds), 0);
    EXPECT_EQ(contents(M), (std::vector<double>{1, 2, 2, 4}));
    Matrix *N = filled(1, 2, STORAGE_REGULAR, {3, 5});
    EXPECT_EQ(scale_matrix_rows(N, 1, 0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(contents(N), (std::vector<double>{-1, 1}));
}

TEST_F(RowStatsTest, ScaleRowsWithoutEnoughColumns)
{
    // No columns: mean 0 and sd 1 are stored, nothing else happens.
    Matrix *empty = make_matrix(2, 0, "E", STORAGE_REGULAR, ALLOC_DATA);
    double means[2] = {-1, -1}, sds[2] = {-1, -1};
    EXPECT_EQ(scale_matrix_rows(empty, 1, 1, nullptr, 0, means, sds), 0);
    EXPECT_EQ(std::vector<double>(means, means + 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(std::vector<double>(sds, sds + 2), (std::vector<double>{1, 1}));

    // One column: the sd is undefined (stored as NaN); the row is divided by 1, not by NaN.
    Matrix *single = filled(1, 1, STORAGE_REGULAR, {7});
    double mean = 0, sd = 0;
    EXPECT_EQ(scale_matrix_rows(single, 1, 1, nullptr, 0, &mean, &sd), 0);
    EXPECT_EQ(single->data[0], 0.0);
    EXPECT_EQ(mean, 7.0);
    EXPECT_TRUE(std::isnan(sd));
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(RowStatsTest, ScaleRowsWithMad)
{
    Matrix *M = filled(3, 4, STORAGE_REGULAR, {1, 2, 3, 4, 2, 4, 6, 8, 9, 9, 9, 9});
    Matrix *include = filled(3, 1, STORAGE_REGULAR, {1, 1, -1});
    double mads[3] = {-1, -1, -1};
    // Rows are divided by their MAD but not centred: {2, 4, 6, 8} has MAD 2 and becomes {1, 2, 3,
    // 4}. An include value of -1 leaves out the last row, whose mads entry stays -1.
    EXPECT_EQ(scale_matrix_rows_with_mad(M, include, mads), 0);
    EXPECT_EQ(contents(M), (std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 9}));
    EXPECT_EQ(std::vector<double>(mads, mads + 3), (std::vector<double>{1, 2, -1}));

    // A MAD of 0 divides by 0, as documented.
    Matrix *flat = filled(1, 3, STORAGE_REGULAR, {1, 1, 1});
    EXPECT_EQ(scale_matrix_rows_with_mad(flat, nullptr, mads), 0);
    EXPECT_EQ(mads[0], 0.0);
    EXPECT_TRUE(std::isinf(flat->data[0]));
}
