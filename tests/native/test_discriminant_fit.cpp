// The discriminant route's class rule through the fitting entries: ord keeps
// the pooled spread at temperature 1, and zelmor_fit learns the rule the
// training rows left out choose only when its options ask for it.
#include <cmath>
#include <vector>

#include "classify/discriminant_spread.h"
#include "fit/fit_options.h"
#include "fit/fit_record.h"
#include "fit_call.h"
#include "r_double.h"

namespace {

using DiscriminantFitTest = FitTest;

// Three classes in bands of a - b / 2 (cut at -0.6 and 0.6), a and b and a
// noise variable standard normal, each numeric with the same knots: rows
// whose classes' spreads the hinge scores bend apart.
FitCall bands(int n, uint32_t seed, const std::vector<double> &knots)
{
    FitCall f;
    f.columns = 4;
    f.classes = 3;
    f.types = {VAR_NUMERIC, VAR_NUMERIC, VAR_NUMERIC};
    const int q = (int)knots.size();
    f.cats = {q, q, q};
    f.knot_values.clear();
    for (int v = 0; v < 3; v++) f.knot_values.insert(f.knot_values.end(), knots.begin(), knots.end());
    uint32_t s = seed;
    auto unit = [&s]() {
        s = s * 1664525u + 1013904223u;
        return ((double)(s >> 8) + 0.5) / 16777216.0;
    };
    auto normal = [&]() { return std::sqrt(-2.0 * std::log(unit())) * std::cos(6.283185307179586 * unit()); };
    for (int r = 0; r < n; r++) {
        const double a = normal(), b = normal(), noise = normal();
        const double t = a - 0.5 * b;
        f.training.insert(f.training.end(), {t < -0.6 ? 0.0 : (t > 0.6 ? 2.0 : 1.0), a, b, noise});
    }
    return f;
}

// 300 training rows in four folds of 75, 150 test rows, on the route
// ord runs as classification 2.
FitCall bands_problem(const std::vector<double> &knots)
{
    FitCall f = bands(300, 31, knots);
    f.test = bands(150, 131, knots).training;
    f.classification = 2;
    f.k_list = {1};
    f.xvals = 4;
    return f;
}

}  // namespace

// ord's classes, fold tables, choice and spread on problems where the rule
// the rows would choose differs: those of the pooled spread, and the rule it
// keeps for predictions is the pooled one at temperature 1.
TEST_F(DiscriminantFitTest, OrdKeepsThePooledSpread)
{
    const struct {
        std::vector<double> knots;
        std::vector<double> misclass;   // test rows: true class by row, assigned class by column
        std::vector<double> fold_errors;   // of each model size, over the four folds
        int size;
        double spread;
    } cases[] = {
        {{-1.0, 0.0}, {28, 6, 0, 7, 58, 1, 0, 6, 44}, {71, 39, 38}, 3, 0.26860294371192023},
        {{0.0}, {22, 12, 0, 14, 50, 2, 0, 11, 39}, {111, 94, 100}, 2, 0.05782083730553926},
    };
    for (const auto &c : cases) {
        rdouble::reset();
        FitCall f = bands_problem(c.knots);
        ASSERT_EQ(f.run(), 0) << rdouble::output();
        EXPECT_EQ(f.misclass, c.misclass);
        ASSERT_TRUE(last_fit.kept);
        ASSERT_EQ(last_fit.xval.size(), c.fold_errors.size());
        for (size_t i = 0; i < c.fold_errors.size(); i++) EXPECT_NEAR(last_fit.xval[i] * 75.0, c.fold_errors[i], 1e-9);
        EXPECT_EQ(last_fit.chosen_size, c.size);
        EXPECT_NEAR(last_fit.spread[0], c.spread, 1e-12);
        const int dims = last_fit.discriminant_dims;
        std::vector<double> pooled((size_t)class_rule_length(3, dims), 0.0);
        pooled[0] = SPREAD_POOLED;
        pooled[1] = 1.0;
        EXPECT_EQ(last_fit.class_rule, pooled);
    }
}

// The option reaches the fit: the rows' rule, with its own temperature and
// fold tables; the pooled option is ord's fit.
TEST_F(DiscriminantFitTest, TheClassRuleIsAnOptionOfTheEntry)
{
    FitCall f = bands_problem({-1.0, 0.0});
    ASSERT_EQ(f.run(), 0);
    const FitRecord by_ord = last_fit;
    for (int rule : {CLASS_RULE_POOLED, CLASS_RULE_CHOSEN}) {
        FitCall g = bands_problem({-1.0, 0.0});
        int slots[] = {OPT_CLASS_RULE + 1, FIT_AS_ORD, 0, -1, -1, 1, 0, -1, 0, 1, 1, 0, 1, rule};
        ASSERT_EQ(g.run(slots), 0) << rdouble::output();
        ASSERT_TRUE(last_fit.kept);
        if (rule == CLASS_RULE_POOLED) {
            EXPECT_EQ(g.misclass, f.misclass);
            EXPECT_EQ(last_fit.xval, by_ord.xval);
            EXPECT_EQ(last_fit.class_rule, by_ord.class_rule);
        } else {
            EXPECT_NE(last_fit.xval, by_ord.xval);
            EXPECT_NE(last_fit.class_rule[1], 1.0);
        }
    }
}
