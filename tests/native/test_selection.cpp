#include <algorithm>
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "fit/selection.h"
#include "matrix/matrix.h"
#include "scoring/ordered.h"
#include "scoring/work_matrices.h"
#include "fit_call.h"
#include "r_double.h"

namespace {

// A selection run on all rows of a problem, after a fit of that problem has
// set up the fit state (whose arrays stay valid until the double is reset).
struct Selection {
    FitCall fit;
    int quit_dim = -1, permute = 0, loop_number = 0, ceiling = 0, deletion_switch = 1, level = 0;
    double improvement = 0.0;
    std::vector<int> rows;
    std::vector<double> C;
    std::vector<int> counts{0, 0};
    std::vector<double> errors{0.0};
    int k = 1;
    Matrix *w_inv_m = nullptr;

    explicit Selection(FitCall f) : fit(std::move(f))
    {
        fit.xvals = 1;
        fit.k_list = {1};
        EXPECT_EQ(fit.run(), 0);
        rdouble::take_output();
        rows.assign((size_t)fit.train_n(), 0);
        C.assign((size_t)fit.columns - 1, 0.0);
    }

    int run()
    {
        Matrix *C_row = make_matrix(1, (uint32_t)C.size(), "C", STORAGE_REGULAR, ALLOC_NONE);
        C_row->data = C.data();
        verbose = level;
        train_n_effective = train_n;
        return get_sequence_of_solutions(quit_dim, number_of_vars, permute, train_n, rows.data(), improvement, 1, &k,
                                         cats_in_var, cum_cats_this_subset, C_row, &original_eigenvectors, &w_inv_m,
                                         counts.data(), loop_number, nullptr, &ceiling, nullptr, nullptr, PRIOR_NONE,
                                         2, errors.data(), 0, increase, &deletion_switch);
    }
    std::vector<int> states() const { return std::vector<int>(am_i_in, am_i_in + number_of_vars); }
};

// The problem with a fourth variable: a copy of variable 0, or a constant one.
FitCall with_fourth(int n, bool constant)
{
    FitCall f = signal_and_noise(n);
    std::vector<double> rows;
    for (int r = 0; r < n; r++) {
        const double *row = &f.training[(size_t)r * 4];
        rows.insert(rows.end(), {row[0], row[1], row[2], row[3], constant ? 1.0 : row[1]});
    }
    f.training = rows;
    f.columns = 5;
    f.types.push_back(VAR_UNORDERED);
    f.cats.push_back(constant ? 2 : 3);
    return f;
}

using SelectionTest = FitTest;

TEST_F(SelectionTest, StopsAtTheQuitSizeAndAtTheCeiling)
{
    Selection s(signal_and_noise(40));
    s.quit_dim = 2;
    s.level = 2;
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(rdouble::take_output().find("Quitting because quit dim = dim = 2\n") != std::string::npos, true);
    EXPECT_EQ(am_i_in_ctr, 2);

    s.quit_dim = -1;
    s.loop_number = 1;
    s.ceiling = 1;
    s.level = 4;
    EXPECT_EQ(s.run(), 1);
    const std::string out = rdouble::take_output();
    EXPECT_NE(out.find("Reached ceiling on loop 1\n"), std::string::npos);
    EXPECT_EQ(occurrences(out, "Original ("), 3u);   // no candidate for a second variable
    EXPECT_EQ(am_i_in_ctr, 1);
    EXPECT_EQ(s.ceiling, 1);

    // The first fold's run sets the ceiling to what it added.
    s.loop_number = 0;
    s.ceiling = -5;
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.ceiling, am_i_in_ctr);
}

TEST_F(SelectionTest, AFoldThatStopsBelowTheCeilingLowersIt)
{
    Selection s(signal_and_noise(40));
    s.loop_number = 1;
    s.ceiling = 3;
    s.improvement = 0.9;
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(am_i_in_ctr, 0);
    EXPECT_EQ(s.ceiling, 0);
}

// A run that should reach a size but stops before it leaves the entered
// model, solved on its own, not the model plus the candidate it rejected.
TEST_F(SelectionTest, ARunThatStopsBeforeItsQuitSizeLeavesTheEnteredModel)
{
    Selection s(signal_and_noise(40));
    s.quit_dim = 3;
    s.improvement = 0.05;
    EXPECT_EQ(s.run(), 1);
    ASSERT_EQ(am_i_in_ctr, 1);
    const std::vector<int> states = s.states();
    const int entered = (int)(std::find(states.begin(), states.end(), 0) - states.begin());
    std::vector<double> marked(3, 0.0);
    marked[(size_t)entered] = 1.0;
    EXPECT_EQ(s.C, marked);
    EXPECT_EQ(current_cat_total, cats_in_var[entered]);
    EXPECT_EQ((int)original_eigenvectors->ncol, cats_in_var[entered]);
}

// All-numeric or mixed, the score of a solution and the model's scores come
// from the second-largest eigenvalue: the constant (the constant column, or
// a categorical variable's indicators) takes the largest.
TEST_F(SelectionTest, EveryModelIsScoredByTheSecondLargestEigenvalue)
{
    FitCall numeric = signal_and_noise(40);
    numeric.types = {VAR_NUMERIC, VAR_NUMERIC};
    numeric.cats = {1, 2};
    numeric.knot_values = {0.5, 0.25, 0.5};
    numeric.columns = 3;
    std::vector<double> rows;
    for (int r = 0; r < 40; r++) {
        const double *row = &numeric.training[(size_t)r * 4];
        rows.insert(rows.end(), {row[0], row[1], row[2]});
    }
    numeric.training = rows;
    for (FitCall f : {numeric, signal_and_noise(40)}) {
        Selection s(f);
        s.quit_dim = 2;
        EXPECT_EQ(s.run(), 1);
        const int R = (int)original_eigenvectors->nrow;
        EXPECT_EQ(R, current_cat_total + constant_columns(increase));
        EXPECT_EQ(largest_eigenvalue_num, R - 2);
        for (int c = 0; c < R; c++)
            EXPECT_EQ(best_eigenvector->data[c], original_eigenvectors->data[(size_t)(R - 2) * R + (size_t)c]);
    }
}

TEST_F(SelectionTest, ThresholdRemovesWeakCandidatesForGood)
{
    Selection s(signal_and_noise(40));
    s.improvement = 0.9;
    s.level = 4;
    EXPECT_EQ(s.run(), 1);
    const std::string out = rdouble::output();
    EXPECT_NE(out.find("That's it; we're done, no new additions!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2 is always out!\n"), std::string::npos);
    EXPECT_EQ(s.states()[2], STATE_DELETED);
    EXPECT_EQ(am_i_in_ctr, 0);
}

TEST_F(SelectionTest, TwoEqualCandidatesTheLowerIndexEnters)
{
    Selection s(with_fourth(40, false));
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.states()[0], 0);
}

TEST_F(SelectionTest, PermutationTestAndTheDeletionSwitch)
{
    struct Case {
        int tail, deletion_switch;
        bool fails, deleted;
    } cases[] = {
        {1, 1, true, true},
        {1, 2, true, true},     // always-out off, failures removed
        {1, 0, true, false},    // failures stay candidates
        {20, 1, false, false},  // 19 refits cannot reach 20
    };
    for (const Case &c : cases) {
        rdouble::reset();
        Selection s(signal_and_noise(40));
        s.permute = 19;
        permute_tail = c.tail;
        s.deletion_switch = c.deletion_switch;
        s.level = 2;
        EXPECT_EQ(s.run(), 1);
        const std::string out = rdouble::output();
        EXPECT_EQ(out.find("Variable 2 fails the permutation test!\n") != std::string::npos, c.fails) << out;
        EXPECT_EQ(out.find("Deleting variable 2 forever!\n") != std::string::npos, c.deleted) << out;
        EXPECT_EQ(out.find("Variable 0 fails"), std::string::npos);
    }
}

TEST_F(SelectionTest, FailingOrderedCandidateSaysNothing)
{
    Selection s(signal_and_noise(40));
    increase[2] = VAR_INCREASING;   // the fit's own copy of the codes
    s.permute = 19;
    permute_tail = 1;
    s.level = 5;
    EXPECT_EQ(s.run(), 1);
    const std::string out = rdouble::output();
    EXPECT_NE(out.find("i: 2 Original"), std::string::npos);
    EXPECT_EQ(out.find("Variable 2 fails"), std::string::npos);
    EXPECT_EQ(s.states()[2], STATE_DELETED);   // removed all the same
}

TEST_F(SelectionTest, PermutedScoreEqualToTheCandidatesDoesNotCount)
{
    // Shuffling a constant variable changes nothing: every permuted score
    // equals its own.
    Selection s(with_fourth(40, true));
    s.permute = 5;
    permute_tail = 1;
    s.level = 2;
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(rdouble::output().find("Variable 3 fails"), std::string::npos) << rdouble::output();
}

TEST_F(SelectionTest, NegativePermuteAddsInIndexOrder)
{
    FitCall f = signal_and_noise(40);
    Selection s(f);
    s.fit.training[4 * 7 + 1] = -250.0;   // a missing code must not reach the margins
    s.permute = -1;
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.states(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(s.fit.training[4 * 7 + 1], missing_values[0]);
    EXPECT_EQ(occurrences(rdouble::output(), "Best EigenVec"), 3u);   // each addition shows its scores
}

TEST_F(SelectionTest, NoVariablesNoAddition)
{
    Selection s(signal_and_noise(20));
    const int saved = number_of_vars;
    number_of_vars = 0;
    s.level = 2;
    EXPECT_EQ(s.run(), 1);
    number_of_vars = saved;
    EXPECT_EQ(rdouble::output(), "That's it; we're done, no new additions!\n");
    EXPECT_EQ(s.ceiling, 0);
}

}  // namespace
