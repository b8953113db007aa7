/*
 * Checks the weighted squared and absolute distances between two observations, on raw values and
 * on values turned into scores by category or by knots. The fixture sets the globals that steer
 * the functions: the variable types, reached through increase, and the trace level verbose. Each
 * test builds its own arrays, calls a distance function directly and mostly compares exactly,
 * which works because the chosen inputs give results that a double holds without rounding.
 */
#include <cmath>
#include <string>
#include <vector>

#include "classify/distance.h"
#include "state/fit_state.h"
#include "r_double.h"

namespace {

class DistanceTest : public RTest {
protected:
    std::vector<int> types;
    void SetUp() override
    {
        RTest::SetUp();
        verbose = 0;
        types.assign(8, VAR_UNORDERED);
        // increase points into the vector's own storage, so a test may change types[0] in place
        // but must not make the vector grow, which could move the array.
        increase = types.data();
    }
};

// Raw values (no score vector), weights all 1 unless the case says otherwise.
TEST_F(DistanceTest, CutOffRule)
{
    struct Case {
        std::vector<double> a, b, C;
        double cutoff, expected;
    };
    const Case cases[] = {
        {{}, {}, {}, 5.0, 0.0},                                  // no variables
        {{1, 2}, {5, 9}, {0, 0}, 0.5, 0.0},                      // all weights 0
        {{0, 0, 5}, {1, 1, 0}, {1, 1, 1}, -1.0, 27.0},           // cut-off -1: full distance
        {{0, 0, 5}, {1, 1, 0}, {1, 1, 1}, 0.0, 27.0},            // cut-off 0: full distance
        {{0, 0, 5}, {1, 1, 0}, {1, 1, 1}, 27.0, 27.0},           // equal to the cut-off at the end
        {{0, 0, 5}, {1, 1, 0}, {1, 1, 1}, 2.0, -1.0},            // 2.0 after two, 27 after three
        {{0, 0, 5}, {1, 1, 0}, {2, 0.5, 1}, 100.0, 27.5},        // weights multiply the squares
    };
    for (const Case &c : cases) {
        std::vector<double> a = c.a, b = c.b, C = c.C;
        const int n = (int)a.size();
        // A null score vector selects raw values, and the counts, offsets and knots can then be
        // null too.
        EXPECT_EQ(f_euclidean(a.data(), b.data(), nullptr, C.data(), n, c.cutoff, nullptr, nullptr, nullptr),
                  c.expected)
            << "cut-off " << c.cutoff;
        EXPECT_EQ(c_euclidean(a.data(), b.data(), C.data(), n, c.cutoff), c.expected) << "cut-off " << c.cutoff;
    }
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(DistanceTest, KnotScores)
{
    // One numeric variable, knots 1 and 3 with coefficients 2 and 0.5.
    types[0] = VAR_NUMERIC;
    double knot_values[] = {1.0, 3.0};
    double *knots_of[] = {knot_values};
    double phi_values[] = {2.0, 0.5};
    int counts[] = {2}, offsets[] = {0};
    double C[] = {1.0};
    // A score adds coefficient times excess for each knot passed: 4.0 gives 2 * (4 - 1) + 0.5 * (4
    // - 3) = 6.5.
    auto distance = [&](double x, double y) {
        return f_euclidean(&x, &y, phi_values, C, 1, -1.0, counts, offsets, knots_of);
    };
    EXPECT_EQ(distance(0.5, 0.0), 0.0);    // both at or below the first knot
    EXPECT_EQ(distance(2.0, 0.5), 4.0);    // score 2.0 against 0
    EXPECT_EQ(distance(4.0, 0.5), 42.25);  // score 6.5 against 0
    EXPECT_EQ(distance(2.0, 4.0), 20.25);
    EXPECT_EQ(distance(NAN, 2.0), 4.0);    // NaN is an ordinary value: above no knot, it scores 0
    counts[0] = 0;
    EXPECT_EQ(distance(2.0, 4.0), 0.0);    // no knots: every value scores 0
}

TEST_F(DistanceTest, CategoryScores)
{
    double phi_values[] = {10.0, 20.0, 30.0, 0.0, 1.0};
    int counts[] = {3, 2}, offsets[] = {0, 3};
    double C[] = {1.0, 1.0};
    // The offsets pick each variable's block in phi_values: 30 - 10 squared gives 400, and entry 3
    // + 1 less entry 3 gives 1.
    double a[] = {2.9, 1.0}, b[] = {0.0, 0.0};   // 2.9 is category 2
    EXPECT_EQ(f_euclidean(a, b, phi_values, C, 2, -1.0, counts, offsets, nullptr), 400.0 + 1.0);
}

TEST_F(DistanceTest, AbsoluteDistance)
{
    double a[] = {1, 5, 0}, b[] = {0, 9, 3}, C[] = {1, 0, 2};
    // Weights 1, 0, 2 turn the differences 1, 4, 3 into 1 + 0 + 6 = 7. That is above 6.5, hence
    // -1, but not above 7.0.
    EXPECT_EQ(c_absolute(a, b, C, 3, 0.0), 7.0);
    EXPECT_EQ(c_absolute(a, b, C, 3, 6.5), -1.0);
    EXPECT_EQ(c_absolute(a, b, C, 3, 7.0), 7.0);
}

TEST_F(DistanceTest, TracedAtLevelFive)
{
    verbose = 5;
    double phi_values[] = {0.0, 1.5, 4.0};
    int counts[] = {3}, offsets[] = {0};
    double C[] = {1.0};
    double a[] = {2.0}, b[] = {1.0};
    EXPECT_EQ(f_euclidean(a, b, phi_values, C, 1, 1.0, counts, offsets, nullptr), -1.0);
    EXPECT_EQ(rdouble::output(),
              "Col 0 c 1.000000; t1 4.000000 (2) t2 1.500000 (1), so sum is 6.250000\n"
              "Threshold is 1.000000, which is > 0, and sum is 6.250000\n");
    verbose = 4;
    // Drops the level 5 text first, so the check below sees just what level 4 prints.
    rdouble::take_output();
    f_euclidean(a, b, phi_values, C, 1, 1.0, counts, offsets, nullptr);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(DistanceTest, NotANumberIsAnOrdinaryRawValue)
{
    double a[] = {NAN, 1.0}, b[] = {0.0, 1.0}, C[] = {1.0, 1.0};
    // Comparing NaN with the cut-off is false, so the sum comes back as NaN and not as -1.
    EXPECT_TRUE(std::isnan(f_euclidean(a, b, nullptr, C, 2, 0.5, nullptr, nullptr, nullptr)));
    verbose = 5;
    f_euclidean(a, b, nullptr, C, 2, 0.5, nullptr, nullptr, nullptr);
    EXPECT_EQ(rdouble::output().substr(0, 30), "Col 0 c 1.000000; t1 nan (-1) ");
}

}  // namespace
