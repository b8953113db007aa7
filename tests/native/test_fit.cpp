#include <cmath>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>   // R_interrupts_pending

#include "classify/search.h"
#include "fit/cross_validation.h"
#include "fit/fit_record.h"
#include "state/fit_state.h"
#include "support/interrupt.h"
#include "r/interrupt.h"
#include "r/progress.h"
#include "matrix/matrix.h"
#include "scoring/ordered.h"
#include "fit_call.h"
#include "matrix_values.h"
#include "r_double.h"

namespace {

TEST_F(FitTest, MatrixMinSearchesTheRowsBelowTheCeiling)
{
    std::vector<double> values{0.5, 0.2, 0.2,
                               0.1, 0.4, 0.1,
                               0.1, 0.0, 0.3};
    Matrix *M = make_matrix(3, 3, "Xval results", STORAGE_REGULAR, ALLOC_NONE);
    M->data = values.data();
    struct Case {
        int ceiling, row, column;
        double value;
    } cases[] = {
        {1, 0, 1, 0.2},    // equal k: the earlier one
        {2, 1, 0, 0.1},    // equal sizes: the smaller model, then the earlier k
        {3, 2, 1, 0.0},
        {-1, 2, 1, 0.0},   // negative: every row
        {7, 2, 1, 0.0},    // beyond the rows: every row
        {0, 0, 0, 0.0},    // no row searched
    };
    for (const Case &c : cases) {
        int row = -9, column = -9;
        EXPECT_EQ(matrix_min(M, &row, &column, c.ceiling), c.value) << c.ceiling;
        EXPECT_EQ(row, c.row) << c.ceiling;
        EXPECT_EQ(column, c.column) << c.ceiling;
    }
    EXPECT_EQ(matrix_min(M, nullptr, nullptr, 2), 0.1);
    Matrix *empty = make_matrix(3, 0, "No columns", STORAGE_REGULAR, ALLOC_NONE);
    int row = -9, column = -9;
    EXPECT_EQ(matrix_min(empty, &row, &column, -1), 0.0);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

TEST_F(FitTest, FitsAndClassifiesTheTestRows)
{
    FitCall f = signal_and_noise(60);
    FitCall held = signal_and_noise(20, 99);
    f.test = held.training;
    ASSERT_EQ(f.run(), 0) << rdouble::output();
    EXPECT_EQ(f.C[0], 1.0);   // the variable that follows the class
    EXPECT_TRUE(f.k == 1 || f.k == 3);
    double counted = 0.0;
    for (double m : f.misclass) counted += m;
    EXPECT_EQ(counted, 20.0);
    for (int r = 0; r < 20; r++) {
        EXPECT_TRUE(f.predictions[r] == 0 || f.predictions[r] == 1);
        const bool right = f.predictions[r] == (int)f.test[(size_t)r * 4];
        if (right) counted--;
    }
    EXPECT_EQ(counted, f.misclass[1] + f.misclass[2]);
    EXPECT_EQ(f.predictions[20], -9);
    EXPECT_EQ(nn_run_open, 0);   // the search run ended with the fit

    ASSERT_TRUE(last_fit.kept);
    EXPECT_EQ(last_fit.k_count, 2);
    EXPECT_EQ(f.k, f.k_list[(size_t)last_fit.chosen_k_index]);
    EXPECT_EQ(last_fit.final_size, last_fit.chosen_size);
    int in_model = 0, score_count = 0;
    for (int i = 0; i < 3; i++) {
        in_model += last_fit.entry_order[(size_t)i] >= 0;
        if (f.C[(size_t)i] == 1.0) score_count += f.cats[(size_t)i];
    }
    EXPECT_EQ(in_model, last_fit.chosen_size);
    EXPECT_NE(f.phi[(size_t)score_count - 1], -5.0);
    EXPECT_EQ(f.phi[(size_t)score_count], -5.0);   // nothing written past the scores
}

TEST_F(FitTest, WithoutTestRowsTheTrainingRowsAreLeftOutOneByOne)
{
    FitCall f = signal_and_noise(30);
    ASSERT_EQ(f.run(), 0);
    double counted = 0.0;
    for (double m : f.misclass) counted += m;
    EXPECT_EQ(counted, 30.0);
    EXPECT_EQ(f.predictions[0], -9);
}

// The progress line goes to the message stream, apart from the fit's own
// output: on the console rewritten in place (each fold, then the final fit,
// padded over what a longer line left), in a log as lines at intervals;
// nothing before the call has run the seconds asked for.
TEST_F(FitTest, ProgressShowsEachFoldThenTheFinalFitOnceDue)
{
    struct Case {
        const char *what;
        double after;
        int lines;
        const char *shown;
    } cases[] = {
        {"in place", 0, 0, "\rfit...\rfit: fold 1 of 3\rfit: fold 2 of 3\rfit: fold 3 of 3\rfit: final fit  "},
        {"as lines", 0, 1, "fit...\n"},   // the next line is due in 10 s
        {"not yet due", 3600, 0, ""},
    };
    char label[] = "fit", none[] = "", *labels[] = {label}, *nothing[] = {none};
    int on = 1, off = 0, one = 1, shown = -1;
    for (const Case &c : cases) {
        rdouble::reset();
        double after = c.after;
        int lines = c.lines;
        zelmor_set_progress(labels, &on, &after, &lines, &one, &one, &shown);
        FitCall f = signal_and_noise(30);
        ASSERT_EQ(f.run(), 0) << c.what;
        EXPECT_EQ(rdouble::message_output(), c.shown) << c.what;
        EXPECT_EQ(rdouble::output(), "") << c.what;
        zelmor_set_progress(nothing, &off, &after, &lines, &one, &one, &shown);
        EXPECT_EQ(shown, c.shown[0] != '\0' ? 1 : 0) << c.what;
    }
    rdouble::reset();
    FitCall g = signal_and_noise(30);
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(rdouble::message_output(), "");
}

// The held-out rows classified per fold show in the search's trace line.
TEST_F(FitTest, FoldsHoldOutBlocksOfRows)
{
    struct Case {
        int xvals;
        const char *line;
        size_t classifying_folds;
        long all_rows;   // lines classifying all ten rows; -1: not counted
    } cases[] = {
        // step 3: rows 0-2, 3-5, 6-8; row 9 never held out.  No fold
        // classifies more rows than its block: only the final pass has all ten.
        {3, "records (of 3)", 3, 1},
        {1, "records (of 10)", 1, -1},   // one fold, every row left out in turn
        {12, "records (of 10)", 12, -1}, // step 0: every fold is the one-fold pass
    };
    for (const Case &c : cases) {
        rdouble::reset();
        FitCall f = signal_and_noise(10);
        f.k_list = {1};
        f.xvals = c.xvals;
        f.level = 2;
        ASSERT_EQ(f.run(), 0) << c.xvals;
        const std::string out = rdouble::take_output();
        EXPECT_EQ(occurrences(out, "Top of xval loop"), (size_t)c.xvals);
        // at least one model per fold is classified
        EXPECT_GE(occurrences(out, c.line), c.classifying_folds) << out;
        if (c.all_rows >= 0) {
            EXPECT_EQ(occurrences(out, "records (of 10)"), (size_t)c.all_rows) << c.xvals;
        }
    }
}

// Each permuted refit of a fold shuffles the first train_n - step positions.
TEST_F(FitTest, PermutationsShuffleTheFoldRowCount)
{
    FitCall f = signal_and_noise(10);
    f.xvals = 3;
    f.permute = 2;
    f.permute_tail = 3;
    f.level = 4;
    ASSERT_EQ(f.run(), 0);
    const std::string out = rdouble::output();
    const size_t final_part = out.find("Now making final call");
    const long evaluations = (long)occurrences(out.substr(0, final_part), "Original (");
    // 9 draws advance the stream over 10 rows; 6 draws shuffle 7 positions
    EXPECT_EQ(rdouble::uniform_draws(), 9 + 6 * 2 * evaluations);
}

TEST_F(FitTest, ThresholdThatNothingPassesLeavesAnEmptyModel)
{
    FitCall f = signal_and_noise(30);
    f.improvement = 0.999;
    f.level = 2;
    ASSERT_EQ(f.run(), 0) << rdouble::output();
    const std::string out = rdouble::output();
    EXPECT_NE(out.find("That's it; we're done, no new additions!\n"), std::string::npos);
    EXPECT_NE(out.find("Calling matrix_min with ceiling 0\n"), std::string::npos);
    EXPECT_NE(out.find("Best rate is with 1 dims and 1 nn's\n"), std::string::npos);
    EXPECT_NE(out.find("Reached ceiling on loop 1\n"), std::string::npos);
    EXPECT_EQ(f.k, 1);
    // no candidate of the folds is left marked
    EXPECT_EQ(f.C, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(last_fit.final_size, 0);
}

// A failed ordered-variable step of an earlier fit says nothing about this one.
TEST_F(FitTest, AnEarlierOrderedFailureIsForgotten)
{
    FitCall f = signal_and_noise(30);
    NAG_status = 1;
    ASSERT_EQ(f.run(), 0);
    EXPECT_EQ(NAG_status, 0);
    EXPECT_EQ(rdouble::output().find("NAG status"), std::string::npos) << rdouble::output();
}

TEST_F(FitTest, MissingEntriesAreReplacedInBothArrays)
{
    FitCall f = signal_and_noise(30);
    f.training[1] = -100.0;           // row 0, variable 0
    f.training[4 * 3 + 2] = -500.5;   // row 3, variable 1
    f.test = {0.0, -99.5, -1e9, 1.0, 1.0, 2.0, -99.0, 0.0};
    ASSERT_EQ(f.run(), 0);
    const double mode = last_fit.substitutes[0], mean = last_fit.substitutes[1];
    EXPECT_EQ(f.training[1], mode);
    // every run recomputes the substitutes, the later ones over the replaced rows
    EXPECT_NEAR(f.training[4 * 3 + 2], mean, 1e-12);
    EXPECT_EQ(f.test[1], mode);
    EXPECT_EQ(f.test[2], mean);
    EXPECT_EQ(f.test[6], -99.0);   // not below the threshold
    double sum = 0.0;
    int zeros = 0, twos = 0;
    for (int r = 0; r < 30; r++) {
        if (r != 3) sum += f.training[(size_t)r * 4 + 2];
        if (r != 0) zeros += f.training[(size_t)r * 4 + 1] == 0.0, twos += f.training[(size_t)r * 4 + 1] == 2.0;
    }
    EXPECT_NEAR(mean, sum / 29, 1e-12);
    EXPECT_EQ(mode, zeros >= twos ? 0.0 : 2.0);
}

TEST_F(FitTest, PriorsAreWrittenBack)
{
    FitCall f = signal_and_noise(31);   // 16 of class 0, 15 of class 1
    f.prior_code = PRIOR_FREQUENCIES;
    ASSERT_EQ(f.run(), 0);
    EXPECT_NEAR(f.priors[0], 16.0 / 31, 1e-15);
    EXPECT_NEAR(f.priors[1], 15.0 / 31, 1e-15);

    FitCall g = signal_and_noise(31);
    g.prior_code = PRIOR_EQUAL;
    g.priors = {0.9, 0.1};
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.priors, (std::vector<double>{0.5, 0.5}));
}

// With the constant column the lone hinge column is scored by the second
// eigenvector; the constant's own score is not handed back.
TEST_F(FitTest, LoneOneKnotVariableIsScoredBesideTheConstant)
{
    FitCall f = signal_and_noise(20);
    f.columns = 2;
    std::vector<double> rows;
    for (int r = 0; r < 20; r++) rows.insert(rows.end(), {f.training[(size_t)r * 4], f.training[(size_t)r * 4 + 2]});
    f.training = rows;
    f.types = {VAR_NUMERIC};
    f.cats = {1};
    f.knot_values = {0.1};
    ASSERT_EQ(f.run(), 0) << rdouble::output();
    EXPECT_NE(f.phi[0], 0.0);
    EXPECT_TRUE(std::isfinite(f.phi[0]));
    EXPECT_EQ(f.phi[1], -5.0);   // as the caller filled it
    EXPECT_EQ(f.C[0], 1.0);
}

TEST_F(FitTest, DiscriminantRouteEndToEnd)
{
    for (bool with_test : {true, false}) {
        rdouble::reset();
        FitCall f = signal_and_noise(40);
        if (with_test) f.test = signal_and_noise(10, 3).training;
        f.classification = 2;
        f.k_list = {1};
        ASSERT_EQ(f.run(), 0) << rdouble::output();
        const std::string out = rdouble::output();
        EXPECT_NE(out.find("D nns 0, dims "), std::string::npos) << out;
        double counted = 0.0;
        for (double m : f.misclass) counted += m;
        EXPECT_EQ(counted, with_test ? 10.0 : 40.0);
        EXPECT_EQ(f.k, -7);        // not written on this route
        EXPECT_EQ(f.phi[0], -5.0);
        ASSERT_TRUE(last_fit.kept);
        EXPECT_EQ(last_fit.eigenvalues.size(), 2u);
        EXPECT_FALSE(last_fit.w_inv_m.empty());
    }
}

TEST_F(FitTest, ClassificationZeroMakesOrderedVariablesUnordered)
{
    FitCall f = signal_and_noise(30);
    f.types = {VAR_INCREASING, VAR_NUMERIC, 2};
    f.classification = 0;
    f.k_list = {1};
    ASSERT_EQ(f.run(), 0);
    EXPECT_EQ(rdouble::output().find("Warning: making variable 0 unordered\n"), 0u);
    EXPECT_EQ(occurrences(rdouble::output(), "Warning"), 1u);   // code 2 counts as ordered, not converted here
    EXPECT_EQ(f.types, (std::vector<int>{VAR_INCREASING, VAR_NUMERIC, 2}));
    EXPECT_EQ(last_fit.types[0], VAR_UNORDERED);
}

TEST_F(FitTest, NoFoldsGivesMinusTwo)
{
    FitCall f = signal_and_noise(10);
    f.xvals = 0;
    f.level = 2;
    EXPECT_EQ(f.run(), -2);
    EXPECT_EQ(rdouble::output(), "Hmmmm....no variable made it in. Guess the biggest?\n");
    EXPECT_EQ(f.k, -7);
    EXPECT_FALSE(last_fit.kept);
}

TEST_F(FitTest, BrokenSolutionFailsTheFit)
{
    FitCall f = signal_and_noise(20);
    f.training[2] = INFINITY;   // a numeric value: ordinary, but W is then not finite
    EXPECT_EQ(f.run(), -1);
    const std::string out = rdouble::output();
    EXPECT_NE(out.find("Panic! get_soln_result was FALSE\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Panic! Get_seq returned FALSE\n"), std::string::npos);
    EXPECT_EQ(nn_run_open, 0);
    EXPECT_EQ(f.k, -7);
}

TEST_F(FitTest, RunsThatSolveNothingLeaveNothingToClassifyWith)
{
    // Negative permute adds without solving candidates; with a tail of 0 every
    // candidate fails, so no fold adds anything and the final run stops at
    // its ceiling of 0 before its first solution.
    FitCall f = signal_and_noise(20);
    f.permute = -1;
    f.permute_tail = 0;
    EXPECT_EQ(f.run(), -1);
    EXPECT_EQ(rdouble::output(), "Panic! No solution was computed; nothing to classify with\n");
    EXPECT_EQ(f.k, -7);
    EXPECT_EQ(nn_run_open, 0);

    // With a tail of 1 the folds add every variable in index order.
    rdouble::reset();
    FitCall g = signal_and_noise(20);
    g.training[1] = -300.0;
    g.permute = -1;
    EXPECT_EQ(g.run(), 0) << rdouble::output();
    EXPECT_NE(g.training[1], -300.0);
}

TEST_F(FitTest, BadInputIsRefusedAndNothingIsWritten)
{
    struct Case {
        const char *what;
        void (*spoil)(FitCall &);
        const char *message;
    } cases[] = {
        {"no rows", [](FitCall &f) { f.training.clear(); }, "ord: train_n is 0; at least 1 training row is needed\n"},
        {"class", [](FitCall &f) { f.training[4 * 2] = 2.0; },
         "ord: training_data row 3, column 1: class 2 is not a whole number in 0 .. 1\n"},
        {"half class", [](FitCall &f) { f.test = {0.5, 0, 0.1, 0}; },
         "ord: test_data row 1, column 1: class 0.5 is not a whole number in 0 .. 1\n"},
        {"category", [](FitCall &f) { f.training[4 * 5 + 3] = 2.0; },
         "ord: training_data row 6, column 4: category 2 is not a whole number in 0 .. 1\n"},
        {"NaN category", [](FitCall &f) { f.training[1] = NAN; },
         "ord: training_data row 1, column 2: category nan is not a whole number in 0 .. 2\n"},
        {"no categories", [](FitCall &f) { f.cats[2] = 0; },
         "ord: cats_in_var[3] is 0; every variable needs at least 1 category or knot\n"},
        {"knots", [](FitCall &f) { f.knot_values = {0.5, 0.25}; },
         "ord: knot_values[2] (variable 2, knot 2) is 0.25, below the knot before it\n"},
        {"knot NaN", [](FitCall &f) { f.knot_values = {NAN, 0.25}; },
         "ord: knot_values[1] (variable 2, knot 1) is nan, not finite\n"},
        {"k list", [](FitCall &f) { f.k_list = {3, 0}; }, "ord: k_list[2] is 0, not in 1 .. 2147483632\n"},
        {"no k", [](FitCall &f) { f.k_list.clear(); }, "ord: k_len is 0; at least 1 k is needed\n"},
        {"ridge", [](FitCall &f) { f.ridge = 0.0; },
         "ord: ridge is 0; the neighbour route needs a finite ridge above 0\n"},
        {"classes", [](FitCall &f) { f.classes = 0; }, "ord: number_of_classes is 0, not in 1 .. 65535\n"},
        {"columns", [](FitCall &f) { f.columns = 1; f.training.resize(30); },
         "ord: number_of_columns is 1; the class and at least 1 variable are needed\n"},
    };
    for (const Case &c : cases) {
        rdouble::reset();
        FitCall f = signal_and_noise(30);
        f.test = signal_and_noise(2, 5).training;
        c.spoil(f);
        const std::vector<double> training = f.training, test = f.test, priors{0.3, 0.7};
        f.priors = priors;
        EXPECT_EQ(f.run(), -3) << c.what;
        EXPECT_EQ(rdouble::output(), c.message) << c.what;
        EXPECT_TRUE(same_bits(f.training, training)) << c.what;
        EXPECT_TRUE(same_bits(f.test, test)) << c.what;
        EXPECT_EQ(f.priors, priors) << c.what;
        EXPECT_EQ(f.k, -7) << c.what;
        for (double x : f.C) EXPECT_EQ(x, -5.0) << c.what;
        for (double x : f.misclass) EXPECT_EQ(x, -5.0) << c.what;
        for (int p : f.predictions) EXPECT_EQ(p, -9) << c.what;
    }
    // A ridge of 0 is no fault on the discriminant route.
    rdouble::reset();
    FitCall f = signal_and_noise(30);
    f.ridge = 0.0;
    f.classification = 2;
    f.k_list = {1};
    EXPECT_EQ(f.run(), 0);
}

TEST_F(FitTest, InterruptEndsTheFitAndTheNextFitIsNormal)
{
    FitCall fresh = signal_and_noise(30);
    fresh.test = signal_and_noise(10, 4).training;
    ASSERT_EQ(fresh.run(), 0);

    rdouble::reset();
    FitCall stopped = signal_and_noise(30);
    stopped.test = signal_and_noise(10, 4).training;
    rdouble::interrupt_at_check(4);
    EXPECT_EQ(stopped.run(), -4);
    EXPECT_EQ(rdouble::take_output(), "Fit interrupted by the user\n");
    EXPECT_EQ(rdouble::interrupt_check_calls(), 5);
    EXPECT_EQ(nn_run_open, 0);
    EXPECT_FALSE(last_fit.kept);
    EXPECT_EQ(stopped.k, -7);

    FitCall again = signal_and_noise(30);
    again.test = signal_and_noise(10, 4).training;
    ASSERT_EQ(again.run(), 0);
    EXPECT_EQ(again.predictions, fresh.predictions);
    EXPECT_EQ(again.phi, fresh.phi);
    EXPECT_EQ(again.C, fresh.C);
    EXPECT_EQ(again.misclass, fresh.misclass);
    EXPECT_EQ(again.k, fresh.k);
}

// An R error at a check (a time limit of setTimeLimit()) ends the fit as an
// interrupt does; the error is kept, for the R layer to signal again, until
// the next call from R.
TEST_F(FitTest, AnRErrorAtACheckEndsTheFitAndIsKeptUntilTheNextCall)
{
    FitCall stopped = signal_and_noise(30);
    ASSERT_EQ(stopped.run(), 0);   // what the guard keeps for all calls is made
    const long kept_before = rdouble::preserved_objects();
    rdouble::error_at_check(4);
    EXPECT_EQ(stopped.run(), -4);
    EXPECT_EQ(call_interrupted, 1);
    EXPECT_EQ(static_cast<const void *>(interrupt_error()), rdouble::error_condition());
    EXPECT_EQ(rdouble::preserved_objects(), kept_before + 1);
    EXPECT_FALSE(last_fit.kept);

    FitCall again = signal_and_noise(30);
    ASSERT_EQ(again.run(), 0);
    EXPECT_EQ(interrupt_error(), R_NilValue);
    EXPECT_EQ(rdouble::preserved_objects(), kept_before);
}

// Checks closer together than interrupt_check_seconds ask R only when R has
// an interrupt pending; the first check of a call always asks.
TEST_F(FitTest, ChecksAskROnlyWhenDueOrAnInterruptIsPending)
{
    interrupt_check_seconds = 3600;
    FitCall quiet = signal_and_noise(30);
    ASSERT_EQ(quiet.run(), 0);
    EXPECT_EQ(rdouble::interrupt_check_calls(), 1);

    rdouble::reset();
    R_interrupts_pending = 1;
    rdouble::interrupt_at_check(3);
    FitCall stopped = signal_and_noise(30);
    EXPECT_EQ(stopped.run(), -4);
    R_interrupts_pending = 0;
    EXPECT_EQ(rdouble::interrupt_check_calls(), 4);
    interrupt_check_seconds = 0;
}

}  // namespace
