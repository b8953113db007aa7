// Several score dimensions: the search over them, the scores and weights a
// solution gives them, the prediction entries that take them, and the
// chance criterion's tail.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fit/criterion.h"
#include "fit/fit_options.h"
#include "fit/fit_record.h"
#include "fit/score_dims.h"
#include "fit_call.h"
#include "predict_call.h"
#include "r_double.h"
#include "search_call.h"

namespace {

class ScoreDimsTest : public RTest {
protected:
    void TearDown() override
    {
        clean_up();
        RTest::TearDown();
    }
};

const std::vector<double> second_scores{-0.4, 0.9, 0.2, -1.1, 0.5, 0.8, -0.3, 0.6, -0.2, 0.0, 1.3, -0.7, 0.45};

// The mixed search in two dimensions, and the same records with every
// variable twice over: the copies scored by the second vector and weighed by
// its weight are the second dimension's coordinates, in the same order.
Search doubled(const Search &s, double weight)
{
    const int p = s.columns - 1;
    Search d = s;
    d.columns = 2 * p + 1;
    auto twice = [&](const std::vector<double> &rows) {
        std::vector<double> out;
        for (size_t r = 0; r < rows.size() / s.columns; r++) {
            const double *row = rows.data() + r * s.columns;
            out.insert(out.end(), row, row + s.columns);
            out.insert(out.end(), row + 1, row + s.columns);
        }
        return out;
    };
    d.train_rows = twice(s.train_rows);
    d.test_rows = twice(s.test_rows);
    d.types.insert(d.types.end(), s.types.begin(), s.types.end());
    d.counts.insert(d.counts.end(), s.counts.begin(), s.counts.end());
    for (int v = 0; v < p; v++) d.offsets.push_back(s.offsets[v] + (int)s.phi_values.size());
    d.phi_values.insert(d.phi_values.end(), second_scores.begin(), second_scores.end());
    d.knots_of.insert(d.knots_of.end(), s.knots_of.begin(), s.knots_of.end());
    d.C.assign(d.columns, 1.0);
    for (int v = p; v < 2 * p; v++) d.C[v] = weight;
    return d;
}

TEST_F(ScoreDimsTest, TwoDimensionsAreTheirCoordinatesSummed)
{
    const double weights[2] = {1.0, 0.6};
    for (int level : {0, 5}) {   // scored ahead, and pair by pair
        Search two = mixed_search(11, 25, {1, 1, 1, 1, 1});
        Search reference = doubled(two, weights[1]);
        two.phi_values.insert(two.phi_values.end(), second_scores.begin(), second_scores.end());
        const ScoreDims dims{2, second_scores.size(), weights};
        two.dims = &dims;
        two.level = reference.level = level;
        std::vector<double> shares(25 * 3), reference_shares(25 * 3);
        two.shares = shares.data();
        reference.shares = reference_shares.data();
        ASSERT_EQ(two.run(), 1);
        clean_up();
        ASSERT_EQ(reference.run(), 1);
        clean_up();
        EXPECT_EQ(two.outcomes, reference.outcomes) << "level " << level;
        EXPECT_EQ(two.error, reference.error) << "level " << level;
        EXPECT_EQ(shares, reference_shares) << "level " << level;
    }
}

// Every count of dimensions in one call of a fold: each count's rates as its
// own call gives them, on one thread and on several, and with sums that are
// not numbers among them.
TEST_F(ScoreDimsTest, EveryCountAtOnceIsEachCountAlone)
{
    const std::vector<double> third{0.7, -0.2, 0.1, 0.4, -0.6, 0.3, 0.9, -0.8, 0.05, 0.2, -0.4, 0.6, 0.1};
    const double weights[3] = {1.0, 0.6, 0.25};
    const long saved = search_thread_min_work;
    for (long min_work : {saved, 1L}) {
        search_thread_min_work = min_work;
        for (int lower : {0, 20, 64}) {
            Search s = mixed_search(21, 0, {1, 1, 1, 1, 1});
            s.phi_values.insert(s.phi_values.end(), second_scores.begin(), second_scores.end());
            s.phi_values.insert(s.phi_values.end(), third.begin(), third.end());
            s.same_matrix = true;
            s.leave_one_out = 1;
            s.store = 0;
            int marker = 0;
            s.fold_marker = &marker;
            s.fold_start = lower;
            s.fold_end = lower + 6;
            std::vector<double> each;
            for (int d = 1; d <= 3; d++) {
                const ScoreDims dims{d, 13, weights};
                s.dims = &dims;
                ASSERT_EQ(s.run(), 1);
                each.insert(each.end(), s.error.begin(), s.error.end());
            }
            ScoreDims all{3, 13, weights};
            all.every_count = true;
            s.dims = &all;
            s.error.assign(9, -5.0);
            ASSERT_EQ(s.run(), 1);
            EXPECT_EQ(s.error, each) << "fold from " << lower << ", least work " << min_work;
            clean_up();
        }
    }
    search_thread_min_work = saved;
}

TEST_F(ScoreDimsTest, OneDimensionOfWeightOneIsThePlainSearch)
{
    Search plain = mixed_search(5, 30, {1, 0.5, 2, 1, 1});
    Search one = plain;
    const double weight = 1.0;
    const ScoreDims dims{1, 13, &weight};
    one.dims = &dims;
    ASSERT_EQ(plain.run(), 1);
    clean_up();
    ASSERT_EQ(one.run(), 1);
    EXPECT_EQ(plain.outcomes, one.outcomes);
    EXPECT_EQ(plain.error, one.error);
}

TEST_F(ScoreDimsTest, ScoresAndWeightsOfASolution)
{
    // four columns, eigenvalues ascending: one zero, two dimensions, the constant's
    std::vector<double> v{0.0, 0.2, 0.5, 0.999};
    std::vector<double> e{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    Matrix *values = make_matrix(4, 1, "values", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *vectors = make_matrix(4, 4, "vectors", STORAGE_REGULAR, ALLOC_NONE);
    values->data = v.data();
    vectors->data = e.data();
    EXPECT_EQ(nontrivial_dims(values), 2);
    std::vector<double> scores, weights;
    struct Case {
        int asked, weighting, taken;
        std::vector<double> weights;
    };
    for (const Case &c : {Case{1, DIM_WEIGHT_VALUE, 1, {1.0}}, Case{3, DIM_WEIGHT_VALUE, 2, {1.0, 0.4}},
                          Case{2, DIM_WEIGHT_EQUAL, 2, {1.0, 1.0}}, Case{2, DIM_WEIGHT_ODDS, 2, {1.0, 0.25}}}) {
        EXPECT_EQ(take_score_dims(values, vectors, c.asked, c.weighting, scores, weights), c.taken);
        ASSERT_EQ(weights.size(), c.weights.size());
        for (size_t j = 0; j < weights.size(); j++) EXPECT_DOUBLE_EQ(weights[j], c.weights[j]);
        EXPECT_EQ(scores[0], 2.0);   // the second-largest eigenvalue's row first
        if (c.taken == 2) {
            EXPECT_EQ(scores[4], 1.0);
        }
    }
    // no eigenvalue above 0 below the constant's: still the one score row
    v = {0.0, 0.0, 0.0, 0.999};
    EXPECT_EQ(take_score_dims(values, vectors, 3, DIM_WEIGHT_VALUE, scores, weights), 1);
}

TEST_F(ScoreDimsTest, ChanceCriterion)
{
    EXPECT_NEAR(log_chi_square_tail(10, 3), -3.9864160317343837, 1e-12);
    EXPECT_NEAR(log_chi_square_tail(0.5, 4), -0.026856448685790249, 1e-12);
    EXPECT_NEAR(log_chi_square_tail(3, 1), -2.485732790986078, 1e-12);
    EXPECT_NEAR(log_chi_square_tail(2000, 5), -989.92155032737344, 1e-9);   // far below the smallest double
    EXPECT_EQ(log_chi_square_tail(0, 3), 0.0);

    const std::vector<double> v{0.0, 0.1, 0.3, 0.999};
    EXPECT_EQ(candidate_criterion(v.data(), 4, CRITERION_LARGEST, 2, 100, 3, 4, 2, 0.0), 0.3);
    EXPECT_DOUBLE_EQ(candidate_criterion(v.data(), 4, CRITERION_SUM, 2, 100, 3, 4, 2, 0.0), 0.4);
    // Bartlett: -(100 - 1 - (4 + 3) / 2) log(0.7 * 0.9) on 2 x 2 degrees of freedom
    const double x = -(100 - 1 - 3.5) * std::log(0.7 * 0.9);
    EXPECT_NEAR(candidate_criterion(v.data(), 4, CRITERION_CHANCE, 2, 100, 3, 4, 2, 0.0), -log_chi_square_tail(x, 4),
                1e-12);
    // the same eigenvalues from more columns are less of a surprise
    EXPECT_LT(candidate_criterion(v.data(), 4, CRITERION_CHANCE, 2, 100, 3, 6, 4, 0.0),
              candidate_criterion(v.data(), 4, CRITERION_CHANCE, 2, 100, 3, 4, 2, 0.0));
}

TEST_F(ScoreDimsTest, PredictionInDimensions)
{
    // one dimension of weight 1: donnshares's classes and shares
    PredictCall shares(mixed_search(3, 20, {1, 1, 1, 1, 1}));
    shares.shares = true;
    shares.run();
    Search s = mixed_search(3, 20, {1, 1, 1, 1, 1});
    std::vector<double> knots{0.0, 1.0, 2.5, 1.0, 2.0}, priors(3, 1.0 / 3), out(20 * 3, -9.0);
    std::vector<int> decided(20, -9);
    int train_rows = 70, new_rows = 20, columns = 5, unused = 0, prior_code = PRIOR_NONE, k = 3, store = 1,
        level = 0, phi_length = 13, dims = 1;
    double rate = -5.0, weight = 1.0;
    auto call = [&]() {
        zelmor_shares_dims(s.train_rows.data(), &train_rows, &columns, s.test_rows.data(), &new_rows, &columns,
                           s.counts.data(), s.offsets.data(), &unused, s.phi_values.data(), &prior_code,
                           priors.data(), &s.classes, s.types.data(), knots.data(), &rate, &k, &store,
                           decided.data(), &level, out.data(), &phi_length, &dims, &weight);
    };
    call();
    EXPECT_EQ(decided, shares.decided);
    EXPECT_EQ(out, shares.share_values);
    EXPECT_EQ(rate, shares.rate);

    struct Refusal {
        int dims;
        double weight;
        int phi_length;
        const char *line;
    } refusals[] = {
        {0, 1.0, 13, "zelmor_shares_dims: dims 0 is not in 1 .. 65535\n"},
        {1, 0.0, 13, "zelmor_shares_dims: dim_weights[1] is 0.000000, not above 0 and finite\n"},
        {1, 1.0, 12, "zelmor_shares_dims: variable 4: offset 11 and count 2 do not fit 12 scores\n"},
    };
    for (const Refusal &r : refusals) {
        dims = r.dims;
        weight = r.weight;
        phi_length = r.phi_length;
        rate = -5.0;
        rdouble::take_output();
        call();
        EXPECT_EQ(rdouble::take_output(), r.line);
        EXPECT_EQ(rate, -5.0);
    }
}

// Three classes in two variables: a numeric one whose knots keep apart
// class 0 from the others, and a category that keeps apart class 2.
FitCall three_classes(int n)
{
    FitCall f;
    f.columns = 3;
    f.classes = 3;
    f.types = {VAR_NUMERIC, VAR_UNORDERED};
    f.cats = {3, 3};
    f.knot_values = {0.2, 0.5, 0.8};
    f.k_list = {1, 3, 5};
    uint32_t s = 11;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return (double)(s >> 8) / 16777216.0;
    };
    for (int r = 0; r < n; r++) {
        const int y = r % 3;
        const double x = (y == 0 ? 0.3 : 0.6) + 0.4 * (next() - 0.5);
        const double c = next() < 0.7 ? (y == 2 ? 2 : next() < 0.5 ? 0 : 1) : (int)(3 * next());
        f.training.insert(f.training.end(), {(double)y, x, c});
    }
    return f;
}

std::vector<int> dim_options(int max_dims, int criterion)
{
    std::vector<int> slots{OPT_DIMS + 1, FIT_AS_ORD, 0, -1, -1, 1, 0, -1, 0, max_dims, DIM_WEIGHT_VALUE, criterion, 1};
    return slots;
}

class ScoreDimsFitTest : public FitTest {};

// The table of one dimension count is the same whatever other counts it
// holds, and a fit of one dimension is ord's.
TEST_F(ScoreDimsFitTest, FirstDimensionCountIsTheFitOfOne)
{
    FitCall by_ord = three_classes(150);
    ASSERT_EQ(by_ord.run(), 0);
    const FitRecord ord_record = last_fit;
    FitCall one = three_classes(150);
    std::vector<int> slots = dim_options(1, CRITERION_LARGEST);
    ASSERT_EQ(one.run(slots.data()), 0);
    EXPECT_EQ(last_fit.xval, ord_record.xval);
    EXPECT_EQ(one.phi, by_ord.phi);
    EXPECT_EQ(one.predictions, by_ord.predictions);

    FitCall two = three_classes(150);
    slots = dim_options(2, CRITERION_LARGEST);
    ASSERT_EQ(two.run(slots.data()), 0);
    const FitRecord &r = last_fit;
    ASSERT_EQ(r.max_dims, 2);
    ASSERT_EQ(r.xval.size(), 2 * ord_record.xval.size());
    const size_t k = 3;
    for (size_t row = 0; row < (size_t)r.variables; row++)
        for (size_t j = 0; j < k; j++) EXPECT_EQ(r.xval[row * 2 * k + j], ord_record.xval[row * k + j]);
    EXPECT_EQ(r.entry_order, ord_record.entry_order);
    EXPECT_GE(r.dims, 1);
    EXPECT_LE(r.dims, 2);
    EXPECT_EQ(r.dim_weights.size(), (size_t)r.dims);
    EXPECT_EQ(r.dim_scores.size(), (size_t)r.dims * r.score_width);
}

// Every criterion runs the selection through; the chance criterion's first
// variable is the one that carries most about the classes here too.
TEST_F(ScoreDimsFitTest, EveryCriterionFits)
{
    for (int criterion : {CRITERION_LARGEST, CRITERION_SUM, CRITERION_CHANCE}) {
        FitCall f = three_classes(150);
        std::vector<int> slots = dim_options(2, criterion);
        ASSERT_EQ(f.run(slots.data()), 0) << criterion;
        EXPECT_EQ(last_fit.entry_order[0], 0) << criterion;
    }
}

}  // namespace
