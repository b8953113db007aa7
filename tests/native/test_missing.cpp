/*
 * Checks the two steps that fill gaps in the data: deal_with_missing_values works out one
 * replacement per variable, a mean for numeric ones and the commonest code for the others, and
 * insert_missing_values then writes these over the values below the threshold. The array of
 * replacements carries the result from the first step to the second, so the order matters. The
 * means come from a running series that keeps its state between calls, which one test checks
 * separately.
 */
#include <vector>

#include "state/fit_state.h"
#include "scoring/missing.h"
#include "support/row_stats.h"
#include "r_double.h"

namespace {

// Row-major data with the class in column 0, wrapped in a Matrix.
struct Data {
    // The vector owns the numbers and X merely points into it, so replacements made through X show
    // up in column(). Resizing the vector, or using a copy after the original is gone, would leave
    // X pointing at freed memory.
    std::vector<double> values;
    Matrix *X;
    Data(uint32_t nrow, uint32_t ncol, std::vector<double> v) : values(std::move(v))
    {
        X = make_matrix(nrow, ncol, "Training set", STORAGE_REGULAR, ALLOC_NONE);
        X->data = values.data();
    }
    std::vector<double> column(uint32_t c) const
    {
        std::vector<double> out;
        for (uint32_t i = 0; i < X->nrow; i++) out.push_back(values[i * X->ncol + c]);
        return out;
    }
};

}  // namespace

using MissingTest = RTest;

TEST_F(MissingTest, MeansModesAndReplacement)
{
    // numeric, categorical (3 codes), all missing, class column negative
    Data d(6, 4, {-4, 2.0,  1,    -150,
                  0,  -150, 1,    -150,
                  1,  4.0,  0,    -150,
                  -7, 2.0,  2,    -150,
                  1,  4.0,  2,    -150,
                  0,  3.0,  -100, -150});
    // Types, categories and replacements start at the first variable, so entry j belongs to data
    // column j + 1.
    int types[] = {VAR_NUMERIC, VAR_UNORDERED, VAR_INCREASING};
    int cats[] = {2, 3, 4};
    // The elevens would reveal an entry that was never written.
    double out[3] = {11, 11, 11};
    deal_with_missing_values(d.X, missing_max, types, cats, out);
    // Five values are present: (2 + 4 + 2 + 4 + 3) / 5 = 3.
    EXPECT_DOUBLE_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], 1.0) << "counts (1, 2, 2): the lower tied code";
    EXPECT_EQ(out[2], -99.0);

    EXPECT_EQ(insert_missing_values(d.X, missing_max, out), 1);
    EXPECT_EQ(d.column(0), (std::vector<double>{-4, 0, 1, -7, 1, 0}));
    EXPECT_EQ(d.column(1), (std::vector<double>{2, 3, 4, 2, 4, 3}));
    EXPECT_EQ(d.column(2), (std::vector<double>{1, 1, 0, 2, 2, 1}));
    EXPECT_EQ(d.column(3), std::vector<double>(6, -99.0));

    // a second run finds nothing left to replace and computes from the filled data
    double again[3];
    deal_with_missing_values(d.X, missing_max, types, cats, again);
    EXPECT_DOUBLE_EQ(again[0], 3.0);
    EXPECT_EQ(again[1], 1.0);
    // The last column now holds -99.0 throughout, which is not counted, so the result is the same
    // as for a column with nothing present.
    EXPECT_EQ(again[2], -99.0);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(MissingTest, ExactlyTheThresholdIsNeitherCountedNorReplaced)
{
    Data d(4, 3, {0, 2.0,   -99.0,
                  0, -99.0, 1,
                  0, 4.0,   1,
                  0, -99.5, -99.0});
    int types[] = {VAR_NUMERIC, VAR_UNORDERED};
    int cats[] = {1, 2};
    double out[2];
    deal_with_missing_values(d.X, missing_max, types, cats, out);
    // Just 2 and 4 count, giving 3. Below, -99.5 becomes 3 while -99.0 stays in the data.
    EXPECT_DOUBLE_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], 1.0);
    insert_missing_values(d.X, missing_max, out);
    EXPECT_EQ(d.column(1), (std::vector<double>{2, -99, 4, 3}));
    EXPECT_EQ(d.column(2), (std::vector<double>{-99, 1, 1, -99}));
}

TEST_F(MissingTest, CategoricalWithoutCategories)
{
    Data d(2, 2, {0, 3, 1, -120});
    int types[] = {VAR_UNORDERED};
    int cats[] = {0};
    double out[1];
    deal_with_missing_values(d.X, missing_max, types, cats, out);
    // With no categories to count, the result is -1, distinct from the -99 of a variable with no
    // present value.
    EXPECT_EQ(out[0], -1.0);
}

// A numeric variable without present values leaves the running mean fresh,
// so the next numeric variable starts its own series.
TEST_F(MissingTest, EmptySeriesDoesNotLeakIntoTheNext)
{
    Data d(3, 4, {0, -200, 10, 5,
                  0, -200, 20, 7,
                  0, -200, 30, -200});
    int types[] = {VAR_NUMERIC, VAR_NUMERIC, VAR_NUMERIC};
    int cats[] = {1, 1, 1};
    double out[3];
    deal_with_missing_values(d.X, missing_max, types, cats, out);
    EXPECT_EQ(out[0], -99.0);
    EXPECT_DOUBLE_EQ(out[1], 20.0);
    EXPECT_DOUBLE_EQ(out[2], 6.0);

    // A series left open after 5 and 7 would take in the 8 and finish at 20 / 3; a fresh one gives
    // 8.
    double means[1];
    double x = 8.0;
    provisional_means(&x, 1, MEANS_ADD, means, nullptr);
    provisional_means(nullptr, 1, MEANS_FINISH, means, nullptr);
    EXPECT_EQ(means[0], 8.0) << "the series state was left ended";
}

TEST_F(MissingTest, NoVariables)
{
    Data d(2, 1, {0, 1});
    double out[1] = {5};
    // Null types and categories are acceptable with a class column alone, and the replacement
    // array is left untouched.
    deal_with_missing_values(d.X, missing_max, nullptr, nullptr, out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(insert_missing_values(d.X, missing_max, out), 1);
    EXPECT_EQ(d.column(0), (std::vector<double>{0, 1}));
}
