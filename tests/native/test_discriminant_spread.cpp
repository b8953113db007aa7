#include <cmath>
#include <random>
#include <vector>

#include "classify/discriminant_spread.h"
#include "r_double.h"
#include "matrix_values.h"

namespace {

using DiscriminantSpreadTest = RTest;

// Rows of m scores drawn from normal distributions, one (centre, sd) pair
// per dimension and class; `flip` of the rows get a random other class.
struct Sample {
    std::vector<double> scores;
    std::vector<uint32_t> classes;
};

Sample draw(const std::vector<std::vector<std::pair<double, double>>> &law, int per_class, double flip = 0.0,
            unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Sample s;
    const uint32_t K = (uint32_t)law.size();
    for (uint32_t q = 0; q < K; q++)
        for (int i = 0; i < per_class; i++) {
            for (const auto &d : law[q]) s.scores.push_back(d.first + d.second * normal(rng));
            uint32_t label = q;
            if (unit(rng) < flip) label = (q + 1 + (uint32_t)(unit(rng) * (K - 1))) % K;
            s.classes.push_back(label);
        }
    return s;
}

uint32_t nearest(const DiscriminantSpread &spread, const double *f, const Matrix *priors)
{
    std::vector<double> z((size_t)spread.dims);
    uint32_t best = 0;
    double smallest = INFINITY;
    for (uint32_t q = 0; q < (uint32_t)spread.classes; q++) {
        const double d = spread_distance(spread, f, q, z.data()) / spread_temperature(spread) -
                         2.0 * std::log(spread_prior(priors, spread, q));
        if (d < smallest) {
            best = q;
            smallest = d;
        }
    }
    return best;
}

double error_of(const DiscriminantSpread &spread, const Sample &s, const Matrix *priors = nullptr)
{
    const int m = spread.dims;
    int wrong = 0;
    for (size_t e = 0; e < s.classes.size(); e++)
        wrong += nearest(spread, s.scores.data() + e * m, priors) != s.classes[e];
    return (double)wrong / (double)s.classes.size();
}

}  // namespace

// Classes with one centre and different spreads: only each class's own
// spread tells them apart, and the leave-one-out classification shows it.
// Classes that differ only in their centres keep the pooled spread.
TEST_F(DiscriminantSpreadTest, TheRuleIsTheOneTheRowsLeftOutFavour)
{
    const Sample nested = draw({{{0.0, 1.0}}, {{0.0, 0.1}}}, 200);
    DiscriminantSpread own;
    ASSERT_TRUE(learn_discriminant_spread(nested.scores, nested.classes, 1, 2, nullptr, CLASS_RULE_CHOSEN, own));
    EXPECT_EQ(spread_rule_code(own), SPREAD_PER_CLASS);
    EXPECT_LT(error_of(own, nested), 0.15);
    DiscriminantSpread pooled = own;
    pooled.rule = nullptr;
    EXPECT_GT(error_of(pooled, nested), 0.4);
    // ord's setting keeps the pooled spread at temperature 1 all the same
    DiscriminantSpread as_ord;
    ASSERT_TRUE(learn_discriminant_spread(nested.scores, nested.classes, 1, 2, nullptr, CLASS_RULE_POOLED, as_ord));
    EXPECT_EQ(spread_rule_code(as_ord), SPREAD_POOLED);
    EXPECT_EQ(spread_temperature(as_ord), 1.0);
    EXPECT_EQ(as_ord.factor[0], own.factor[0]);

    const Sample shifted = draw({{{-1.0, 1.0}, {0.0, 1.0}}, {{1.0, 1.0}, {0.5, 1.0}}, {{0.0, 1.0}, {2.0, 1.0}}}, 150);
    DiscriminantSpread kept;
    ASSERT_TRUE(learn_discriminant_spread(shifted.scores, shifted.classes, 2, 3, nullptr, CLASS_RULE_CHOSEN, kept));
    EXPECT_EQ(spread_rule_code(kept), SPREAD_POOLED);
    EXPECT_EQ(kept.rule[2], 0.0);   // no class spreads kept with the pooled rule

    // A class of too few rows for its own spread leaves the pooled one.
    Sample few = nested;   // all of class 0, two rows of class 1
    few.scores.resize(202);
    few.classes.resize(202);
    DiscriminantSpread small;
    ASSERT_TRUE(learn_discriminant_spread(few.scores, few.classes, 1, 2, nullptr, CLASS_RULE_CHOSEN, small));
    EXPECT_EQ(spread_rule_code(small), SPREAD_POOLED);
}

// With a fifth of the labels wrong the Gaussian rule is overconfident: the
// temperature rises above 1, to where the leave-one-out log loss is least,
// each row's probabilities computed from a spread learned without it.
TEST_F(DiscriminantSpreadTest, TheTemperatureMinimisesTheLeaveOneOutLogLoss)
{
    const Sample s = draw({{{-1.5, 1.0}}, {{1.5, 1.0}}}, 60, 0.2);
    Matrix *priors = filled(2, 2, STORAGE_REGULAR, {0.5, 0, 0, 0.5});
    DiscriminantSpread spread;
    ASSERT_TRUE(learn_discriminant_spread(s.scores, s.classes, 1, 2, priors, CLASS_RULE_CHOSEN, spread));
    ASSERT_EQ(spread_rule_code(spread), SPREAD_POOLED);
    const double t = spread_temperature(spread);
    EXPECT_GT(t, 1.1);

    // the squared distances of each row to both classes, learned without it
    const size_t n = s.classes.size();
    std::vector<double> D(2 * n);
    for (size_t i = 0; i < n; i++) {
        Sample rest = s;
        rest.scores.erase(rest.scores.begin() + (long)i);
        rest.classes.erase(rest.classes.begin() + (long)i);
        DiscriminantSpread without;
        ASSERT_TRUE(learn_discriminant_spread(rest.scores, rest.classes, 1, 2, priors, CLASS_RULE_CHOSEN, without));
        without.rule = nullptr;   // the pooled rule, whichever the rest would choose
        double z;
        for (uint32_t q = 0; q < 2; q++) D[2 * i + q] = spread_distance(without, &s.scores[i], q, &z);
    }
    auto loss = [&](double temperature) {
        double sum = 0.0;
        for (size_t i = 0; i < n; i++) {
            const double a = std::exp(-D[2 * i] / (2 * temperature)), b = std::exp(-D[2 * i + 1] / (2 * temperature));
            sum -= std::log((s.classes[i] == 0 ? a : b) / (a + b));
        }
        return sum;
    };
    EXPECT_LT(loss(t), loss(1.0));
    EXPECT_LE(loss(t), loss(t * 1.05));
    EXPECT_LE(loss(t), loss(t / 1.05));
}
