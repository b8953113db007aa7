#include <string>
#include <vector>

#include "classify/discriminant_entry.h"
#include "fit/fit_state.h"
#include "r_double.h"

namespace {

// The fifteen arguments of one call.  Two classes score 1 and -1 in
// dimension 0 (weight 0.5); the one categorical variable's categories score
// 1 and -1 there, so category 0 goes to class 0 and category 1 to class 1.
struct Classification {
    std::vector<double> records{0, 0, 1, 1, 1, 0, 0, 1};   // (class, category) rows
    int rows = 4, columns = 2, classes = 2;
    std::vector<double> eigenvalues{0.5, 0.5};
    std::vector<double> eigenvectors{1, -1, 0, 0};
    std::vector<double> w_inv_m{1, 0, -1, 0};
    int w_rows = 2;
    std::vector<int> counts{2}, offsets{0}, types{VAR_UNORDERED};
    std::vector<double> knots{0.0};
    std::vector<int> decided = std::vector<int>(6, -9);
    double rate = -5.0;
    int level = 0;

    void run()
    {
        zelmor_discriminant(records.data(), &rows, &columns, &classes, eigenvalues.data(), eigenvectors.data(),
                            w_inv_m.data(), &w_rows, counts.data(), offsets.data(), types.data(), knots.data(),
                            decided.data(), &rate, &level);
    }
};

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
}

TEST_F(DiscriminantEntryTest, NumericVariablesScoreThroughTheirKnots)
{
    // A numeric variable with its one knot at 10 scores -(x - 10) after the
    // category: 13 pulls a record of category 0 over to class 1, 9 adds nothing.
    Classification c;
    c.records = {0, 0, 13, 0, 0, 9, 1, 1, 10.5};
    c.rows = 3;
    c.columns = 3;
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
    };
    for (const Case &one : cases) {
        Classification c;
        one.spoil(c);
        c.run();
        EXPECT_EQ(rdouble::take_output(), one.line);
        EXPECT_EQ(c.decided, std::vector<int>(6, -9)) << one.line;
        EXPECT_EQ(c.rate, -5.0) << one.line;
    }
}
