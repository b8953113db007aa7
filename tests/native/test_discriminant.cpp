#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "classify/discriminant.h"
#include "state/fit_state.h"
#include "matrix_values.h"
#include "r_double.h"
#include "scoring/eigen_scores.h"
#include "scoring_problem.h"

namespace {

// One categorical variable whose two categories score cat_scores in
// dimension 0 of two classes.  The class centres and their spread come from
// the records classified (no fit is running).
class DiscriminantTest : public RTest {
protected:
    int in_model[5] = {0, STATE_OUT, STATE_OUT, STATE_OUT, STATE_OUT};
    int types[5] = {VAR_UNORDERED, VAR_UNORDERED, VAR_UNORDERED, VAR_UNORDERED, VAR_UNORDERED};
    int counts[5] = {2, 2, 2, 2, 2};
    int offsets[5] = {0, 2, 4, 6, 8};
    double *knots[5] = {};
    Matrix *eigenvalues = nullptr;
    Matrix *eigenvectors = nullptr;
    Matrix *coefficients = nullptr;
    double error_rate = 0.0;

    void SetUp() override
    {
        RTest::SetUp();
        am_i_in = in_model;
        increase = types;
        verbose = 0;
        xval_indices = nullptr;
        xval_lower = xval_upper = 0;
        training = nullptr;
        eigenvalues = filled(2, 1, STORAGE_REGULAR, {0.5, 0.5});
        eigenvectors = filled(2, 2, STORAGE_REGULAR, {1, -1, 0, 0});
        categories_score(0.1, 0.4);
    }
    void TearDown() override
    {
        verbose = 0;
        RTest::TearDown();
    }

    // Category i's score in dimension 0 is coefficient (i, 0) - coefficient (i, 1).
    void categories_score(double first, double second)
    {
        coefficients = filled(2, 2, STORAGE_REGULAR, {first, 0, second, 0});
    }

    int classify(Matrix *records, Matrix *costs = nullptr, Matrix *misclass = nullptr, int in_play = 1,
                 int variables = 1, int expand = 0)
    {
        return do_discriminant(records, eigenvalues, eigenvectors, coefficients, counts, offsets, in_play, variables,
                               knots, costs, nullptr, &error_rate, misclass, expand);
    }
};

// (class, category) rows.
Matrix *records_of(const std::vector<double> &values) { return filled(values.size() / 2, 2, STORAGE_REGULAR, values); }

}  // namespace

// Class 0 scores 1 and 1, class 1 -1 and 1: centres 1 and 0, a pooled
// within-class variance of 1.  A score of 1 goes to class 0, -1 to class 1.
Matrix *two_classes() { return records_of({0, 0, 0, 0, 1, 1, 1, 0}); }

TEST_F(DiscriminantTest, NearestCentreAndCounts)
{
    categories_score(1, -1);
    Matrix *misclass = filled(2, 2, STORAGE_REGULAR, {9, 9, 9, 9});
    EXPECT_EQ(classify(two_classes(), nullptr, misclass), 1);
    EXPECT_EQ(error_rate, 0.25);
    EXPECT_EQ(contents(misclass), (std::vector<double>{2, 0, 1, 1}));
    EXPECT_EQ(rdouble::output(), "");

    // Verbose 1 names each misclassified row.
    verbose = 1;
    classify(two_classes());
    const std::string out = rdouble::take_output();
    EXPECT_EQ(out.rfind("3: Misclass a 1 as a 0\n", 0), 0u) << out;
    EXPECT_EQ(occurrences(out, "Misclass"), 1u);
}

TEST_F(DiscriminantTest, EqualDistancesGoToTheLowerClass)
{
    categories_score(0, 0);
    Matrix *misclass = zeroed(2, 2);
    classify(records_of({0, 0, 1, 0}), nullptr, misclass);
    EXPECT_EQ(contents(misclass), (std::vector<double>{1, 0, 1, 0}));
    EXPECT_EQ(error_rate, 0.5);
}

// A class without training rows has no centre and is never assigned.
TEST_F(DiscriminantTest, AClassWithoutRowsIsNeverAssigned)
{
    categories_score(1, -1);
    Matrix *misclass = zeroed(2, 2);
    classify(records_of({1, 0, 1, 1}), nullptr, misclass);
    EXPECT_EQ(contents(misclass), (std::vector<double>{0, 0, 0, 2}));
}

// Without priors each class weighs with its share of the training rows: a
// record as far from both centres goes to the class of three rows, not the
// class of one.
TEST_F(DiscriminantTest, WithoutPriorsTheClassSharesWeigh)
{
    counts[0] = 3;
    coefficients = filled(3, 2, STORAGE_REGULAR, {1, 0, -1, 0, 0, 0});   // category 2 scores 0
    training = records_of({0, 0, 1, 1, 1, 1, 1, 1});
    Matrix *misclass = zeroed(2, 2);
    classify(records_of({0, 2}), nullptr, misclass);
    training = nullptr;
    EXPECT_EQ(contents(misclass), (std::vector<double>{0, 1, 0, 0}));
}

// All dimensions but the last (the constant's), and at most s - 1 of them.
TEST_F(DiscriminantTest, DimensionsUsed)
{
    struct Case { int classes, s, dims; };
    const Case cases[] = {{2, 5, 1}, {3, 2, 1}, {3, 3, 2}, {4, 2, 1}, {1, 2, 0}, {0, 3, 0}};
    for (const Case &c : cases) EXPECT_EQ(discriminant_dimensions(c.classes, c.s), c.dims) << c.classes << " " << c.s;

    // One class: no dimension, every record goes to class 0.
    eigenvalues = filled(1, 1, STORAGE_REGULAR, {0.5});
    eigenvectors = filled(1, 1, STORAGE_REGULAR, {1});
    coefficients = filled(2, 1, STORAGE_REGULAR, {1, 1});
    EXPECT_EQ(classify(records_of({0, 0, 0, 1})), 1);
    EXPECT_EQ(error_rate, 0.0);
}

TEST_F(DiscriminantTest, VerboseLines)
{
    categories_score(1, -1);
    verbose = 2;
    classify(two_classes());
    const std::string expected =
        "Theta is 1.000000, my_sum is 1.000000, divided by 1.000000\n"
        "Dist is...0.000000\n"
        "  Class ctr 0, dist 0.00000000...\n"
        "Theta is 0.000000, my_sum is 1.000000, divided by 1.000000\n"
        "Dist is...1.000000\n"
        "  Class ctr 1, dist 1.00000000...\n"
        "0: Data 0, class 0 assigned to 0\n";
    const std::string out = rdouble::take_output();
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    // Then the eigenvectors and Phi, wide.
    EXPECT_NE(out.find("1.00000000000000000000e+00"), std::string::npos) << out;
}

// The data line shows as many of the first four variables as a record has.
TEST_F(DiscriminantTest, DataLineNeverReadsPastTheRecord)
{
    verbose = 2;
    struct Case { std::vector<double> record; const char *line; };
    const Case cases[] = {
        {{0, 1}, "0: Data 1, class 0 assigned to 0\n"},
        {{0, 1, 1.5}, "0: Data 1 1, class 0 assigned to 0\n"},
        {{0, 1, 1, 2.7}, "0: Data 1 1 (2), class 0 assigned to 0\n"},
        {{0, 1, 1, 2, -3.5, 4}, "0: Data 1 1 (2) -3, class 0 assigned to 0\n"},
    };
    for (const Case &c : cases) {
        const uint32_t columns = (uint32_t)c.record.size();
        categories_score(1, 1);
        classify(filled(1, columns, STORAGE_REGULAR, c.record), nullptr, nullptr, 1, (int)columns - 1);
        EXPECT_NE(rdouble::take_output().find(c.line), std::string::npos) << c.line;
    }
}

// Costs (0, 1) = 2 and (1, 0) = 4 halve class 0's distances and quarter
// class 1's: the record of class 1 that scores 1 goes to class 0 and adds 4.
TEST_F(DiscriminantTest, CostMatrix)
{
    categories_score(1, -1);
    Matrix *costs = filled(2, 2, STORAGE_REGULAR, {0, 2, 4, 0});
    verbose = 2;
    classify(two_classes(), costs);
    const std::string out = rdouble::take_output();
    EXPECT_NE(out.find("Dist is...4.000000\n  Class ctr 0, dist 2.00000000...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Class ctr 1, dist 0.25000000...\n2: Data 1, class 1 assigned to 1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("3: Misclass a 1 as a 0\n"), std::string::npos) << out;
    EXPECT_EQ(error_rate, 1.0);
}

// Costs 0.5 for two misclassified records out of four.
TEST_F(DiscriminantTest, CostWeightedErrorRate)
{
    categories_score(1, -1);
    classify(records_of({0, 0, 1, 1, 1, 0, 0, 1}), filled(2, 2, STORAGE_REGULAR, {0, 0.5, 0.5, 0}));
    EXPECT_EQ(error_rate, 0.25);
}

// Element (1, 0) of 0: the message once, at class 1's first term; from then on
// the call runs without costs (a misclassification adds 1, not its cost 0).
TEST_F(DiscriminantTest, IllegalCostMatrix)
{
    Matrix *costs = filled(2, 2, STORAGE_REGULAR, {0, 2, 0, 0});
    classify(records_of({1, 0, 0, 1, 0, 0}), costs);
    EXPECT_EQ(rdouble::take_output(), "Illegal cost matrix: abandoning!\n");
    EXPECT_DOUBLE_EQ(error_rate, 1.0 / 3);
    // The next call uses the cost matrix again.
    classify(records_of({1, 0}), costs);
    EXPECT_EQ(rdouble::take_output(), "Illegal cost matrix: abandoning!\n");
}

TEST_F(DiscriminantTest, FoldSelection)
{
    int fold_list[1] = {0};
    xval_indices = fold_list;
    xval_lower = 1;
    xval_upper = 3;
    categories_score(1, -1);
    // Rows 1 and 2 are in the fold; row 2 is misclassified, rows 0 and 3 would be.
    classify(records_of({1, 0, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(error_rate, 0.5);

    xval_lower = 5;
    xval_upper = 7;
    classify(records_of({1, 0, 0, 0}));
    EXPECT_TRUE(std::isnan(error_rate));

    // Bounds that do not make a range: every row counts.
    xval_lower = xval_upper = 1;
    classify(records_of({1, 0, 0, 0}));
    EXPECT_EQ(error_rate, 0.5);
}

// Two variables in play: the first category column of the second one scores 0.
TEST_F(DiscriminantTest, ExpandedScores)
{
    coefficients = filled(3, 2, STORAGE_REGULAR, {0.9, 0, 0, 0, -1.8, 0});
    Matrix *records = filled(2, 3, STORAGE_REGULAR, {0, 0, 0, 1, 0, 1});
    in_model[1] = 1;
    classify(records, nullptr, nullptr, 2, 2, 1);
    EXPECT_EQ(error_rate, 0.0);

    // With one variable in play the scores are used as they are.
    in_model[1] = STATE_OUT;
    categories_score(1, -1);
    classify(records_of({0, 0, 1, 1}), nullptr, nullptr, 1, 2, 1);
    EXPECT_EQ(error_rate, 0.0);
}

// Any work matrix or array refused: the allocator's line, a rate that is not a
// number, and no counts.
TEST_F(DiscriminantTest, WorkThatCannotBeObtained)
{
    Matrix *records = records_of({0, 0, 1, 1});
    Matrix *misclass = filled(2, 2, STORAGE_REGULAR, {7, 7, 7, 7});
    const long before = rdouble::allocation_calls();
    classify(records, nullptr, misclass);
    const long needed = rdouble::allocation_calls() - before;
    ASSERT_GT(needed, 0);
    for (long n = 0; n < needed; n++) {
        misclass = filled(2, 2, STORAGE_REGULAR, {7, 7, 7, 7});
        error_rate = 0.0;
        errno = 0;
        rdouble::refuse_allocation(n);
        EXPECT_EQ(classify(records, nullptr, misclass), 1);
        rdouble::refuse_allocation(-1);
        EXPECT_TRUE(std::isnan(error_rate)) << n;
        EXPECT_EQ(contents(misclass), (std::vector<double>{7, 7, 7, 7})) << n;
        EXPECT_NE(rdouble::take_output(), "") << n;
    }
}

TEST_F(DiscriminantTest, SumOfPhis)
{
    double numeric_knots[] = {1, 3};
    knots[0] = numeric_knots;
    types[0] = VAR_NUMERIC;
    in_model[1] = 1;
    in_model[2] = STATE_TRYING;   // in play but not in the model: not scored
    offsets[1] = 2;
    offsets[2] = 5;
    double row[] = {2.0, 0.5, 10, 20, 30, 99, 99};
    struct Case { double numeric, category; double expected; };
    const Case cases[] = {
        {4.0, 2.9, 6.5 + 30},   // hinges 3 and 1; category 2
        {0.5, 0, 10},           // below the first knot
        {3.0, 1, 4 + 20},       // the walk ends at a knot equal to the value
    };
    for (const Case &c : cases) {
        double record[] = {c.numeric, c.category, 1};
        EXPECT_DOUBLE_EQ(sum_of_phis(3, row, counts, offsets, knots, record), c.expected) << c.numeric;
    }
    counts[0] = 0;
    double record[] = {4.0, 0, 1};
    EXPECT_DOUBLE_EQ(sum_of_phis(3, row, counts, offsets, knots, record), 10);
}

// The records' scores behind the class centres are sum_of_phis's to the
// bit, over blocks of rows and two dimensions: values below, on and between
// knots, equal knots, knots out of order (the walk ends at the first one not
// below the value), values that are not a number or -inf, a variable in play
// but not in the model and one out of play.
TEST_F(DiscriminantTest, ScoresAreThoseOfSumOfPhis)
{
    int states[] = {0, 1, 2, 3, STATE_TRYING, STATE_OUT};
    int kinds[] = {VAR_NUMERIC, VAR_NUMERIC, VAR_UNORDERED, VAR_NUMERIC, VAR_NUMERIC, VAR_UNORDERED};
    int cats[] = {3, 3, 3, 3, 2, 2};
    int starts[] = {0, 3, 6, 9, 12, 14};
    double ascending[] = {0, 1, 2}, equal[] = {0.5, 0.5, 1.5}, unordered[] = {2, 0, 1}, two[] = {0, 1};
    double *knot_ptrs[] = {ascending, equal, nullptr, unordered, two, nullptr};
    am_i_in = states;
    increase = kinds;
    const int V = 6, K = 3, b = 16, n = 70;
    std::vector<double> c((size_t)b * K);
    for (int i = 0; i < b * K; i++) c[(size_t)i] = 0.37 * ((i * 7) % 11) - 1.3;
    coefficients = filled(b, K, STORAGE_REGULAR, c);
    eigenvalues = filled(K, 1, STORAGE_REGULAR, {0.2, 0.5, 0.9});
    eigenvectors = filled(K, K, STORAGE_REGULAR, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const double values[] = {-1, 0, 0.25, 0.5, 1, 1.5, 2, 2.5, NAN, -INFINITY, 0.75};
    std::vector<double> rows;
    for (int r = 0; r < n; r++)
        rows.insert(rows.end(), {(double)(r % K), values[r % 11], values[(r * 3) % 11], (double)(r % 3),
                                 values[(r * 7 + 2) % 11], values[(r * 5) % 11], (double)(r % 2)});
    Matrix *records = filled(n, V + 1, STORAGE_REGULAR, rows);

    DiscriminantSpread learned;
    ASSERT_EQ(discriminant_classes(records, eigenvalues, eigenvectors, coefficients, cats, starts, 4, V, knot_ptrs,
                                   nullptr, nullptr, &error_rate, nullptr, 0, nullptr, nullptr, &learned, nullptr),
              1);
    ASSERT_EQ(learned.dims, 2);
    // Row d of Phi is column d of the coefficients (the eigenvectors are I).
    std::vector<double> expected((size_t)K * 2, 0.0), phi_row((size_t)b);
    int members[K] = {};
    for (int r = 0; r < n; r++) members[r % K]++;
    for (int d = 0; d < 2; d++) {
        for (int i = 0; i < b; i++) phi_row[(size_t)i] = c[(size_t)i * K + d];
        for (int r = 0; r < n; r++)
            expected[(size_t)(r % K) * 2 + d] +=
                sum_of_phis(V, phi_row.data(), cats, starts, knot_ptrs, records->data + (size_t)r * (V + 1) + 1);
        for (int q = 0; q < K; q++) expected[(size_t)q * 2 + d] /= members[q];
    }
    EXPECT_TRUE(same_bits(std::vector<double>(learned.centres, learned.centres + K * 2), expected));
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(DiscriminantTest, ExpandVector)
{
    in_model[1] = 1;
    in_model[2] = STATE_TRYING;
    int starts[] = {0, 3, 5};
    Matrix *short_row = filled(1, 7, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6, 7});
    Matrix *full_row = zeroed(1, 9);
    EXPECT_EQ(expand_vector(full_row, short_row, 2, 3, starts, nullptr), 1);
    EXPECT_EQ(contents(full_row), (std::vector<double>{1, 2, 3, 0, 4, 0, 5, 6, 7}));

    double fill_values[] = {10, 20, 30};
    EXPECT_EQ(expand_vector(full_row, short_row, 2, 3, starts, fill_values), 1);
    EXPECT_EQ(contents(full_row), (std::vector<double>{1, 2, 3, 20, 4, 30, 5, 6, 7}));

    // Without offsets nothing is inserted in place: the rest is filled.
    EXPECT_EQ(expand_vector(full_row, short_row, 2, 3, nullptr, nullptr), 1);
    EXPECT_EQ(contents(full_row), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 0, 0}));

    // One variable in play, nothing to insert: the row is copied whole.
    in_model[1] = in_model[2] = STATE_OUT;
    Matrix *same = zeroed(1, 7);
    EXPECT_EQ(expand_vector(same, short_row, 0, 3, starts, nullptr), 1);
    EXPECT_EQ(contents(same), contents(short_row));
    EXPECT_EQ(rdouble::output(), "");

    EXPECT_EQ(expand_vector(zeroed(2, 9), short_row, 2, 3, starts, nullptr), 0);
    EXPECT_EQ(rdouble::take_output(), "Expand vector called, but one has rows not equal 1\n");
    EXPECT_EQ(expand_vector(zeroed(1, 8), short_row, 2, 3, starts, nullptr), 0);
    EXPECT_EQ(rdouble::take_output(), "Expand vector called, but sizes are wrong\n");
}

// From the training rows to their classes: the scaling's eigenvectors and
// W inv M place every record, with the full and with the reduced basis.
TEST_F(DiscriminantTest, ClassifiesTheRowsTheScalingWasFittedOn)
{
    for (int reduced : {0, 1}) {
        Problem P;
        P.classes = 2;
        P.cats = {3, 2};
        P.types = {VAR_UNORDERED, VAR_UNORDERED};
        P.states = {0, 1};
        P.knot_values = {{}, {}};
        // Category 0 of the first variable is class 0, category 1 class 1; category 2 is mixed.
        P.rows = {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 2, 1}, {0, 2, 0},
                  {1, 1, 1}, {1, 1, 0}, {1, 1, 1}, {1, 2, 1}, {1, 2, 0}};
        ridge = 0.1;
        P.install({}, 2);
        Matrix *priors = zeroed(2, 2);
        double given[2] = {0, 0};
        priordata = given;
        Matrix *misclass = zeroed(2, 2);
        ASSERT_EQ(get_a_solution(0, P.perm.data(), 10, -1, original_margin_holder, P.X, P.cats.data(),
                                 P.starts.data(), P.knot_ptrs.data(), P.counts.data(), P.values, P.vectors,
                                 P.w_inv_m, ridge, 2, 2, 2, P.e, &priors, PRIOR_EQUAL, 2, 1, reduced,
                                 P.types.data(), 0),
                  1);
        EXPECT_EQ(P.w_inv_m->nrow, reduced ? 4u : 5u);
        EXPECT_EQ(do_discriminant(P.X, P.values, P.vectors, P.w_inv_m, P.cats.data(), P.starts.data(), 2, 2,
                                  P.knot_ptrs.data(), nullptr, priors, &error_rate, misclass, reduced),
                  1);
        // Only the mixed category goes wrong, one of its two rows of each class.
        EXPECT_DOUBLE_EQ(error_rate, 0.2) << reduced;
        EXPECT_EQ(contents(misclass), (std::vector<double>{4, 1, 1, 4})) << reduced;
    }
    priordata = nullptr;
    prior = nullptr;
}
