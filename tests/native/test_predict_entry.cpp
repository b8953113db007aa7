/*
 * Calls the two classifier entry points, donnwrap for new records and zelmor_leave_one_out for
 * training records judged by each other, on a tiny default problem that each test alters. Outputs
 * start at marker values, so a test can tell a written result from an untouched one. Besides
 * classes, rates and vote shares, the tests check that a run is closed afterwards, on success or
 * failed allocation, and that bad input is refused before anything is allocated.
 */
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "r/predict_entry.h"
#include "classify/search.h"
#include "classify/vote.h"
#include "state/fit_state.h"
#include "r_double.h"

namespace {

// The arguments of one call; the defaults describe two unordered variables
// of three categories each and two classes.  run_left_out() classifies the
// training records by each other.
struct Prediction {
    // Row by row: records (0,0) and (1,1) are of class 0, record (2,2) is of class 1.
    std::vector<double> train{0, 0, 0, 0, 1, 1, 1, 2, 2};   // class, then the variables
    int train_rows = 3, columns = 3;
    std::vector<double> fresh{0, 0, 1, 0, 2, 2};
    int new_rows = 2, new_columns = 3;
    std::vector<int> counts{3, 3}, offsets{0, 3};
    int unused = 0;
    // Variable j's score for category c is at phi[offsets[j] + c]; here each category's score
    // equals its number, which keeps distances easy to work out.
    std::vector<double> phi{0.0, 1.0, 2.0, 0.0, 1.0, 2.0};
    int prior_code = PRIOR_NONE;
    std::vector<double> priors{0.5, 0.5};
    int classes = 2;
    std::vector<int> types{VAR_UNORDERED, VAR_UNORDERED};
    std::vector<double> knots{0.0};
    // Neither -5 as a rate nor -9 as a class or share can come from a finished call, so these
    // values left in place prove that nothing was written.
    double rate = -5.0;
    int k = 1, store = 1;
    // Longer than the default record counts, so a write past the last record would show.
    std::vector<int> decided = std::vector<int>(8, -9);
    int level = 0;
    int largest_k = 1;
    std::vector<double> shares = std::vector<double>(16, -9.0);

    // No lengths are passed for phi or knots, so a test that changes counts, offsets or types must
    // size both to match.
    void run()
    {
        donnwrap(train.data(), &train_rows, &columns, fresh.data(), &new_rows, &new_columns, counts.data(),
                 offsets.data(), &unused, phi.data(), &prior_code, priors.data(), &classes, types.data(),
                 knots.data(), &rate, &k, &store, decided.data(), &level);
    }

    void run_left_out()
    {
        // Lengths are read from the vectors at each call, so a test can cut phi or knots short and
        // have the call see it.
        int phi_length = (int)phi.size(), knot_length = (int)knots.size();
        zelmor_leave_one_out(train.data(), &train_rows, &columns, counts.data(), offsets.data(), phi.data(),
                             &phi_length, &prior_code, priors.data(), &classes, types.data(), knots.data(),
                             &knot_length, &rate, &k, &largest_k, decided.data(), shares.data(), &level);
    }
};

class PredictEntryTest : public RTest {
protected:
    void SetUp() override
    {
        RTest::SetUp();
        int flag = 1;
        do_nn(&flag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr);
    }
};

TEST_F(PredictEntryTest, ClassifiesAndEndsItsRun)
{
    Prediction c;
    c.run();
    // New record (0,1) is at distance 1 from both class 0 records and 5 from the other. Record
    // (2,2) matches the class 1 record exactly, but its own class is 0, so one of two is wrong.
    EXPECT_EQ(c.decided[0], 0);
    EXPECT_EQ(c.decided[1], 1);
    EXPECT_EQ(c.decided[2], -9);
    EXPECT_EQ(c.rate, 0.5);   // the second new record is of class 0
    EXPECT_EQ(nn_run_open, 0);
    EXPECT_FALSE(poll_arrays_ready());
    // Lower above upper is an empty range, so no cross-validation span is left behind.
    EXPECT_EQ(xval_lower, 2);
    EXPECT_EQ(xval_upper, 1);
    EXPECT_EQ(xval_indices, nullptr);
    EXPECT_EQ(number_of_classes, 2);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(PredictEntryTest, StoreFlagAndPriors)
{
    Prediction c;
    // With the store flag off the classes are not written out, but the error rate still is.
    c.store = 0;
    c.run();
    EXPECT_EQ(c.decided[0], -9);
    EXPECT_EQ(c.rate, 0.5);

    // Priors weigh the votes only with a prior code other than 4.
    Prediction p;
    // With k = 3 all three training records vote, one for class 0 and two for class 1, so class 1
    // wins unweighted. Dividing by the priors gives 1 / 0.2 = 5 against 2 / 0.8 = 2.5, and class 0
    // wins.
    p.train = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    p.fresh = {0, 0, 0};
    p.new_rows = 1;
    p.k = 3;
    p.priors = {0.2, 0.8};   // class 0: 5 votes, class 1: 2 x 1.25
    p.run();
    EXPECT_EQ(p.decided[0], 1);
    p.prior_code = PRIOR_GIVEN;
    p.run();
    EXPECT_EQ(p.decided[0], 0);
}

TEST_F(PredictEntryTest, NewRecordsThatAreTheTrainingRecords)
{
    Prediction c;
    c.fresh = c.train;
    c.new_rows = 3;
    c.k = 1;
    c.run();
    EXPECT_EQ(c.rate, 0.0);   // each finds itself at distance 0
    EXPECT_EQ(std::vector<int>(c.decided.begin(), c.decided.begin() + 3), (std::vector<int>{0, 0, 1}));
}

TEST_F(PredictEntryTest, NoNewRecords)
{
    Prediction c;
    // Zero new records are accepted, not refused: the rate is overwritten with NaN, as there is
    // nothing to average over.
    c.new_rows = 0;
    c.run();
    EXPECT_TRUE(std::isnan(c.rate));
    EXPECT_EQ(c.decided[0], -9);
}

// Numeric variables 1 and 3 of four, with 3 and 2 knots: variable 3's knots
// start at element 3 of the knot array.
TEST_F(PredictEntryTest, KnotPointersFollowTheNumericVariables)
{
    Prediction c;
    c.columns = c.new_columns = 5;
    c.train = {0, 0, 5.0, 1, 15.0};
    c.fresh = {0, 0, 0.0, 1, 0.0};
    c.train_rows = c.new_rows = 1;
    c.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_UNORDERED, VAR_NUMERIC};
    c.counts = {2, 3, 2, 2};
    c.offsets = {0, 2, 5, 7};
    c.phi = {0, 0, 1, 1, 1, 0, 0, 1, 1};
    c.knots = {0, 1, 2, 10, 12};
    c.level = 5;
    c.run();
    // Variable 1 at 5.0: 5 + 4 + 3 = 12; variable 3 at 15.0: 5 + 3 = 8.
    const std::string out = rdouble::output();
    // The number in brackets is the variable's offset plus its value: 2 + 5 = 7 here, and 7 + 15 =
    // 22 for variable 3. The sum runs on across variables: 12 squared is 144, and 8 squared brings
    // it to 208.
    EXPECT_NE(out.find("Col 1 c 1.000000; t1 12.000000 (7) t2 0.000000 (2), so sum is 144.000000\n"), std::string::npos);
    EXPECT_NE(out.find("Col 3 c 1.000000; t1 8.000000 (22) t2 0.000000 (7), so sum is 208.000000\n"), std::string::npos);
}

TEST_F(PredictEntryTest, NumericNotANumberIsAnOrdinaryValue)
{
    Prediction c;
    c.types = {VAR_NUMERIC, VAR_UNORDERED};
    c.counts = {1, 3};
    c.knots = {0.5};
    // A NaN class is refused, but a NaN in a numeric column passes the input checks. On variable 1
    // alone the new values 1 and 2 match training records 1 and 2.
    c.train[1] = NAN;
    c.fresh[4] = NAN;
    c.run();   // variable 0 scores 0 everywhere (its coefficient is 0): variable 1 decides
    EXPECT_EQ(c.decided[0], 0);
    EXPECT_EQ(c.decided[1], 1);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(PredictEntryTest, BadInputIsRefusedAndNothingWritten)
{
    // Each case spoils one thing in a fresh default Prediction. The lambdas capture nothing, which
    // lets them convert to plain function pointers.
    struct Case {
        const char *what;
        void (*spoil)(Prediction &);
        const char *message;
    };
    // The upper limit for k leaves room for 15 extra slots in an int: 2147483632 + 15 =
    // 2147483647. Rows, columns and variables in the messages count from 1, and the class is
    // column 1, so train[5] is row 2, column 3.
    const Case cases[] = {
        {"no classes", [](Prediction &c) { c.classes = 0; }, "donnwrap: class count 0 is not in 1 .. 65535\n"},
        {"k 0", [](Prediction &c) { c.k = 0; }, "donnwrap: k 0 is not in 1 .. 2147483632\n"},
        {"k too large for its slots", [](Prediction &c) { c.k = 2147483640; },
         "donnwrap: k 2147483640 is not in 1 .. 2147483632\n"},
        {"columns differ", [](Prediction &c) { c.new_columns = 2; },
         "donnwrap: columns 3 and new columns 2 must be equal and at least 2\n"},
        {"no variable", [](Prediction &c) { c.columns = c.new_columns = 1; },
         "donnwrap: columns 1 and new columns 1 must be equal and at least 2\n"},
        {"negative rows", [](Prediction &c) { c.new_rows = -1; },
         "donnwrap: training rows 3 and new rows -1 must not be negative\n"},
        {"negative count", [](Prediction &c) { c.counts[1] = -2; },
         "donnwrap: counts: variable 2 has -2, below 0\n"},
        {"negative offset", [](Prediction &c) { c.offsets[0] = -1; },
         "donnwrap: offsets: variable 1 has -1, below 0\n"},
        {"training class too large", [](Prediction &c) { c.train[6] = 2; },
         "donnwrap: training records row 3: class 2 is not a whole number in 0 .. 1\n"},
        {"new class not whole", [](Prediction &c) { c.fresh[3] = 0.5; },
         "donnwrap: new records row 2: class 0.5 is not a whole number in 0 .. 1\n"},
        {"new class NaN", [](Prediction &c) { c.fresh[0] = NAN; },
         "donnwrap: new records row 1: class nan is not a whole number in 0 .. 1\n"},
        {"category too large", [](Prediction &c) { c.train[5] = 3; },
         "donnwrap: training records row 2, column 3: category 3 is not a whole number in 0 .. 2\n"},
        {"category negative", [](Prediction &c) { c.fresh[1] = -1; },
         "donnwrap: new records row 1, column 2: category -1 is not a whole number in 0 .. 2\n"},
        {"category infinite", [](Prediction &c) { c.fresh[5] = INFINITY; },
         "donnwrap: new records row 2, column 3: category inf is not a whole number in 0 .. 2\n"},
        {"category not whole", [](Prediction &c) { c.train[1] = 1.5; },
         "donnwrap: training records row 1, column 2: category 1.5 is not a whole number in 0 .. 2\n"},
    };
    for (const Case &bad : cases) {
        rdouble::reset();
        Prediction c;
        bad.spoil(c);
        c.run();
        EXPECT_EQ(rdouble::output(), bad.message) << bad.what;
        EXPECT_STREQ(error_text, bad.message) << bad.what;
        EXPECT_EQ(c.rate, -5.0) << bad.what;
        EXPECT_EQ(c.decided, std::vector<int>(8, -9)) << bad.what;
        // Zero allocations shows that all the checks come before the first matrix is made.
        EXPECT_EQ(rdouble::allocation_calls(), 0) << bad.what;
    }
}

TEST_F(PredictEntryTest, FailedSearchLeavesTheOutputs)
{
    // The matrices and knot pointers take seven allocations: refuse the
    // search's first array, then the vote's.
    const char *messages[] = {"Unable to alloc 16 doubles, error 0\nUnable to get 16 doubles 4 dists; abort\n",
                              "Unable to alloc 2 doubles, error 0\nCouldn't get 2 doubles for poll results; abort\n"};
    // Allocations are numbered from 0, so after seven successful ones number 7 is the next.
    for (int refused : {7, 12}) {
        rdouble::reset();
        Prediction c;
        // The expected messages include the error number, so a value left over from earlier code
        // would break the comparison.
        errno = 0;
        rdouble::refuse_allocation(refused);
        c.run();
        EXPECT_EQ(c.rate, -5.0);
        EXPECT_EQ(c.decided[0], -9);
        EXPECT_EQ(nn_run_open, 0);
        EXPECT_FALSE(poll_arrays_ready());
        EXPECT_EQ(rdouble::output(), messages[refused == 12]);
    }
}

TEST_F(PredictEntryTest, RunLeftOpenByAnInterruptedCallIsEnded)
{
    // As if an earlier call had been cut short by R after opening a run with k = 40.
    Prediction first;
    first.k = 40;
    first.run();
    // The first call closed its run properly, so the open state is forged: 55 slots are k = 40
    // plus 15. The next call, with k = 1, must not carry on with them.
    nn_run_open = 1;
    nn_slot_count = 55;
    Prediction c;
    c.run();
    EXPECT_EQ(c.decided[0], 0);
    EXPECT_EQ(nn_run_open, 0);
}

// Distances on the default records: 0 to 1 and 1 to 2 are 2 apart, 0 to 2 are 8.
TEST_F(PredictEntryTest, LeftOutRecordsAreNeverTheirOwnNeighbours)
{
    Prediction c;
    c.run_left_out();
    // record 1 has records 0 and 2 at the same distance: both vote, and the tie keeps class 0
    EXPECT_EQ(std::vector<int>(c.decided.begin(), c.decided.begin() + 3), (std::vector<int>{0, 0, 0}));
    // Shares are stored record by record, one value per class; record 1's split vote gives 0.5 and
    // 0.5.
    EXPECT_EQ(std::vector<double>(c.shares.begin(), c.shares.begin() + 6),
              (std::vector<double>{1.0, 0.0, 0.5, 0.5, 1.0, 0.0}));
    // Record 2 is nearest to record 1, of class 0, so it is the only one of three classified
    // wrongly.
    EXPECT_DOUBLE_EQ(c.rate, 1.0 / 3.0);
    EXPECT_EQ(c.decided[3], -9);
    EXPECT_EQ(nn_run_open, 0);
    EXPECT_EQ(rdouble::output(), "");
}

// Twenty-one records at distance 0 from each other, nine of class 0 first:
// the last record's list holds fifteen neighbours beyond k = 1, or beyond
// the fit's largest k of 5, and all of them tie and vote.
TEST_F(PredictEntryTest, LeftOutVotesTakeTheRoomOfTheFitsLargestK)
{
    Prediction c;
    c.train_rows = 21;
    c.train.clear();
    for (int r = 0; r < 21; r++) c.train.insert(c.train.end(), {r < 9 ? 0.0 : 1.0, 0.0, 0.0});
    // The default buffers hold 8 classes and 16 shares; 21 records of two classes need 21 and 42.
    c.decided.assign(21, -9);
    c.shares.assign(42, -9.0);
    c.run_left_out();
    // The list has 1 + 15 = 16 places, filled by records 0 to 15. With a largest k of 5 it has 20,
    // which lets in four more of class 1 and turns the vote although k is still 1.
    EXPECT_EQ(c.decided[20], 0);   // nine of class 0, seven of class 1
    EXPECT_DOUBLE_EQ(c.shares[40], 9.0 / 16.0);
    c.largest_k = 5;
    c.run_left_out();
    EXPECT_EQ(c.decided[20], 1);   // nine of class 0, eleven of class 1
    EXPECT_DOUBLE_EQ(c.shares[41], 11.0 / 20.0);
}

TEST_F(PredictEntryTest, LeftOutBadInputIsRefusedAndNothingWritten)
{
    struct Case {
        const char *what;
        void (*spoil)(Prediction &);
        const char *message;
    };
    // Here the score and knot lengths are known, so ranges are checked against them: offset 3 plus
    // count 3 needs 6 scores, not 5, and offset 4 plus 3 needs 7, not 6. The largest k may not be
    // below k itself.
    const Case cases[] = {
        {"k 0", [](Prediction &c) { c.k = 0; }, "zelmor_leave_one_out: k 0 is not in 1 .. 2147483632\n"},
        {"largest k below k", [](Prediction &c) { c.k = 2; },
         "zelmor_leave_one_out: largest k 1 is not in 2 .. 2147483632\n"},
        {"no variable", [](Prediction &c) { c.columns = 1; },
         "zelmor_leave_one_out: columns 1 must be at least 2 and rows 3 not negative\n"},
        {"negative offset", [](Prediction &c) { c.offsets[1] = -3; },
         "zelmor_leave_one_out: offsets: variable 2 has -3, below 0\n"},
        {"scores cut short", [](Prediction &c) { c.phi.resize(5); },
         "zelmor_leave_one_out: variable 2: offset 3 and count 3 do not fit 5 scores\n"},
        {"offset past the scores", [](Prediction &c) { c.offsets[0] = 4; },
         "zelmor_leave_one_out: variable 1: offset 4 and count 3 do not fit 6 scores\n"},
        {"knots cut short", [](Prediction &c) { c.types[0] = VAR_NUMERIC; c.counts[0] = 2; c.knots = {1.0}; },
         "zelmor_leave_one_out: the numeric variables need 2 knots, not 1\n"},
        {"class too large", [](Prediction &c) { c.train[3] = 2; },
         "zelmor_leave_one_out: records row 2: class 2 is not a whole number in 0 .. 1\n"},
    };
    for (const Case &bad : cases) {
        // Clears the recorded text and the allocation count, so each case is judged on its own.
        rdouble::reset();
        Prediction c;
        bad.spoil(c);
        c.run_left_out();
        EXPECT_EQ(rdouble::output(), bad.message) << bad.what;
        EXPECT_EQ(c.rate, -5.0) << bad.what;
        EXPECT_EQ(c.decided, std::vector<int>(8, -9)) << bad.what;
        EXPECT_EQ(c.shares, std::vector<double>(16, -9.0)) << bad.what;
        EXPECT_EQ(rdouble::allocation_calls(), 0) << bad.what;
    }
}

}  // namespace
