#include <cmath>
#include <string>
#include <vector>

#include "classify/discriminant_spread.h"
#include "discriminant_call.h"
#include "r_double.h"

namespace {

using DiscriminantEntryTest = RTest;

}  // namespace

TEST_F(DiscriminantEntryTest, WritesTheClassOfEveryRecord)
{
    Classification c;
    c.run();
    EXPECT_EQ(c.decided, (std::vector<int>{0, 1, 0, 1, -9, -9}));
    EXPECT_EQ(c.rate, 0.5);
    EXPECT_EQ(xval_indices, nullptr);
    EXPECT_EQ(rdouble::output(), "");
    // Squared distances 0 and 4: probabilities 1 : exp(-2), in each record's
    // row, with a share discriminant_floor of the priors mixed in.
    const double eps = discriminant_floor;
    const double near = (1.0 - eps) / (1.0 + std::exp(-2.0)) + eps * 0.5;
    EXPECT_DOUBLE_EQ(c.shares[0], near);
    EXPECT_NEAR(c.shares[1], 1.0 - near, 1e-15);
    EXPECT_NEAR(c.shares[2], 1.0 - near, 1e-15);
    EXPECT_DOUBLE_EQ(c.shares[8], -9.0);
}

// The prior counts as in a linear discriminant: -2 log prior is added to the
// squared distance, and the probabilities are prior x exp(-d^2 / 2).
TEST_F(DiscriminantEntryTest, PriorsWeighTheDistances)
{
    Classification c;
    c.records = {0, 0};
    c.rows = 1;
    c.priors = {0.1, 0.9};   // 4 - 2 log 0.9 < 0 - 2 log 0.1: class 1
    c.run();
    EXPECT_EQ(c.decided[0], 1);
    const double odds = 0.9 * std::exp(-2.0) / 0.1, eps = discriminant_floor;
    EXPECT_DOUBLE_EQ(c.shares[1], (1.0 - eps) * odds / (1.0 + odds) + eps * 0.9);
}

// The temperature t divides the squared distances; under the per-class rule
// each class measures with its own spread and adds its log determinant.
TEST_F(DiscriminantEntryTest, TheClassRuleMeasuresTheDistances)
{
    const double eps = discriminant_floor;
    Classification c;
    c.records = {0, 0};   // category 0 scores 1: squared distances 0 and 4
    c.rows = 1;
    c.class_rule[1] = 2.0;
    c.run();
    const double tempered = std::exp(-1.0);
    EXPECT_DOUBLE_EQ(c.shares[1], (1.0 - eps) * tempered / (1.0 + tempered) + eps * 0.5);

    // Class 1 spread 2 (variance 4, log determinant log 4): 4 / 4 + log 4.
    c.class_rule = {SPREAD_PER_CLASS, 1.0, 0.0, std::log(4.0), 1.0, 2.0};
    c.run();
    const double odds = std::exp(-0.5 * (1.0 + std::log(4.0)));
    EXPECT_EQ(c.decided[0], 0);
    EXPECT_DOUBLE_EQ(c.shares[1], (1.0 - eps) * odds / (1.0 + odds) + eps * 0.5);

    c.class_rule = {2, 1, 0, 0, 0, 0};
    c.decided[0] = -9;
    c.run();
    EXPECT_EQ(c.decided[0], -9);
    EXPECT_NE(rdouble::take_output().find("the class rule 2 and temperature 1 are not a rule's"), std::string::npos);
}

TEST_F(DiscriminantEntryTest, NumericVariablesScoreThroughTheirKnots)
{
    // A numeric variable with its one knot at 10 scores -(x - 10) after the
    // category: 13 pulls a record of category 0 over to class 1, 9 adds nothing.
    Classification c;
    c.records = {0, 0, 13, 0, 0, 9, 1, 1, 10.5};
    c.rows = 3;
    c.columns = 3;
    // Rows are category 0, category 1 and the knot: the records score 1 - 3 = -2, 1 and -1 - 0.5 =
    // -1.5, so only the first is misclassified.
    c.w_inv_m = {1, 0, -1, 0, -1, 0};
    c.w_rows = 3;
    c.counts = {2, 1};
    c.offsets = {0, 2};
    c.types = {VAR_UNORDERED, VAR_NUMERIC};
    c.knots = {10};
    c.run();
    EXPECT_EQ(c.decided, (std::vector<int>{1, 0, 1, -9, -9, -9}));
    EXPECT_DOUBLE_EQ(c.rate, 1.0 / 3);
}

TEST_F(DiscriminantEntryTest, BadInputIsRefusedWithOneLineAndNothingWritten)
{
    struct Case {
        const char *line;
        void (*spoil)(Classification &);
    };
    // Messages count rows and columns from 1: with two columns, records[5] is row 3, column 2.
    const Case cases[] = {
        {"zelmor_discriminant: records row 2: class 2 is not a whole number in 0 .. 1\n",
         [](Classification &c) { c.records[2] = 2; }},
        {"zelmor_discriminant: records row 3, column 2: category 2 is not a whole number in 0 .. 1\n",
         [](Classification &c) { c.records[5] = 2; }},
        {"zelmor_discriminant: records row 1, column 2: category 0.5 is not a whole number in 0 .. 1\n",
         [](Classification &c) { c.records[1] = 0.5; }},
        {"zelmor_discriminant: variable 1: offset 1 and count 2 do not fit 2 scores\n",
         [](Classification &c) { c.offsets[0] = 1; }},
        {"zelmor_discriminant: variable 1: offset 0 and count -1 do not fit 2 scores\n",
         [](Classification &c) { c.counts[0] = -1; }},
        {"zelmor_discriminant: class count 0 is not in 1 .. 65535\n", [](Classification &c) { c.classes = 0; }},
        {"zelmor_discriminant: columns 0 must be at least 1, rows 4 and W inv M rows 2 not negative\n",
         [](Classification &c) { c.columns = 0; }},
        {"zelmor_discriminant: 2 dimensions given where 1 classify\n", [](Classification &c) { c.dims = 2; }},
    };
    for (const Case &one : cases) {
        // A fresh object for each case keeps one spoiled field from reaching the next.
        Classification c;
        one.spoil(c);
        c.run();
        EXPECT_EQ(rdouble::take_output(), one.line);
        EXPECT_EQ(c.decided, std::vector<int>(6, -9)) << one.line;
        EXPECT_EQ(c.rate, -5.0) << one.line;
    }
}
