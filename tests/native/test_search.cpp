#include <algorithm>
#include <cerrno>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "classify/scored_records.h"
#include "classify/search.h"
#include "classify/vote.h"
#include "state/fit_state.h"
#include "matrix/matrix.h"
#include "r_double.h"
#include "search_call.h"

namespace {

// Block sums on vectors of at most `lanes` doubles while in scope.
struct LaneLimit {
    explicit LaneLimit(int lanes) { ScoredRecords::lane_limit = lanes; }
    ~LaneLimit() { ScoredRecords::lane_limit = 8; }
};

class SearchTest : public RTest {
protected:
    void SetUp() override
    {
        RTest::SetUp();
        clean_up();   // arrays of an earlier test belong to a reset double
    }
    void TearDown() override
    {
        clean_up();
        RTest::TearDown();
    }
};

// Training rows at distances 9, 1, 4, 1 from the test record: equal
// distances keep the row met first in front, whichever way the distances
// are computed (ahead in blocks, pair by pair when traced, or f_euclidean).
TEST_F(SearchTest, NeighbourOrderAmongEqualDistances)
{
    for (int level : {0, 4, 5}) {
        Search s;
        s.train_rows = {0, 3, 1, 1, 0, 2, 1, -1};
        s.test_rows = {1, 0};
        s.level = level;
        ASSERT_EQ(s.run(), 1);
        std::vector<int> expected(16, -1);
        expected[0] = 1, expected[1] = 3, expected[2] = 2, expected[3] = 0;
        EXPECT_EQ(listed_rows(), expected) << "verbose " << level;
        EXPECT_EQ(nearest_dist[0], 1.0);
        EXPECT_EQ(nearest_dist[2], 4.0);
        EXPECT_EQ(s.outcomes[0], 1);
        const bool smallest = rdouble::output().find("Smallest so far for 0 is 1, distance 1.000000\n"
                                                     "Col 0 c 1.000000; t1 2.000000 (2) t2 0.000000 (0), so sum is 4.000000\n"
                                                     "Col 0 c 1.000000; t1 -1.000000 (-1) t2 0.000000 (0), so sum is 1.000000\n"
                                                     "Smallest so far for 0 is 3, distance 1.000000\n") != std::string::npos;
        EXPECT_EQ(smallest, level == 5);
        rdouble::take_output();
        clean_up();
    }
}

TEST_F(SearchTest, TracedLines)
{
    Search s;
    s.train_rows = {0, 0, 1, 3};
    s.test_rows = {1, 1, 0, 0, 1, 3};
    s.level = 4;
    ASSERT_EQ(s.run(), 1);
    const std::string vote_of_row_0 =
        "Number of classes is 2\n"
        "First two class results are 0.000000 and 0.000000\n"
        "By the way, prior is so very NULL\n"
        "First two class results are 1.000000 and 0.000000\n"
        "Max class was 0, putting that in outcome 0\n";
    const std::string vote_of_row_2 =
        "Number of classes is 2\n"
        "First two class results are 0.000000 and 0.000000\n"
        "By the way, prior is so very NULL\n"
        "First two class results are 0.000000 and 1.000000\n"
        "Max class was 1, putting that in outcome 0\n";
    auto empty_slots = [](int j) {
        std::string out;
        for (int s = 2; s <= 4; s++)
            out += std::to_string(j) + ": " + std::to_string(s) + ": nn -1, class -1, dist -1.000000\n";
        return out;
    };
    EXPECT_EQ(rdouble::output(),
              "Computing dists for test record 0\n"
              "-1's into all 16 slots (largest k is 1)\n"
              "Test/train 0 0, threshold -1.000000\n"
              "Test/train 0 1, threshold -1.000000\n"
              "Test rec 0 (a 1) has closest (0:) rec. 0, class 0    \n"
              "nearest_class[k_ctr] is 0..."
              "About to poll for test record 0\n"
              "0: 0: nn 0, class 0, dist 1.000000\n"
              "0: 1: nn 1, class 1, dist 4.000000\n" +
                  empty_slots(0) + "About to call xpoll, and prior is so very NULL\n" + vote_of_row_0 +
                  ", poll_result is 0\n"
                  "k = 1: Classif.err test rec. 0 (a 1) as 0 (nearest: 0, dist. 1.000000)"
                  "(next: 1, dist. 4.000000), (next: -1, dist. -1.000000)\n"
                  "Computing dists for test record 1\n"
                  "-1's into all 16 slots (largest k is 1)\n"
                  "Test/train 1 0, threshold -1.000000\n"
                  "Test/train 1 1, threshold -1.000000\n"
                  "Test rec 1 (a 0) has closest (0:) rec. 0, class 0    \n"
                  "nearest_class[k_ctr] is 0..."
                  "About to poll for test record 1\n"
                  "1: 0: nn 0, class 0, dist 0.000000\n"
                  "1: 1: nn 1, class 1, dist 9.000000\n" +
                  empty_slots(1) + "About to call xpoll, and prior is so very NULL\n" + vote_of_row_0 +
                  ", poll_result is 0\n"
                  "k = 1: Classif.ok test rec. 1 (a 0) as 0 (nearest: 0, dist. 0.000000)\n"
                  "About to call xpoll, and prior is so very NULL\n" +
                  vote_of_row_2 +
                  "k = 1: Classif.ok test rec. 2 (a 1) as 1 (nearest: 1, dist. 0.000000)\n"
                  "k = 1: misfrac. 0.333333 records (of 3); 0 (0.000000) dist 0\n");
    EXPECT_EQ(s.outcomes, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(save_verbose, 4);

    // At level 1 nothing is printed at all.
    rdouble::take_output();
    s.level = 1;
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(SearchTest, LeaveOneOut)
{
    // Five records on a line; each is compared with the four others only.
    Search s;
    s.train_rows = {0, 0, 0, 1, 1, 2, 1, 3, 0, 10};
    s.same_matrix = true;
    s.leave_one_out = 1;
    s.k_list = {1, 3};
    s.level = 2;
    ASSERT_EQ(s.run(), 1);
    // k = 1: record 0 -> 1 (class 0, right); 1 -> 0 and 2 tie in distance and
    // in votes, lowest class 0 (right); 2 -> 1 and 3 likewise, 0 (wrong);
    // 3 -> 2 (right); 4 -> 3 (wrong).
    EXPECT_EQ(s.error[0], 2.0 / 5);
    EXPECT_NE(rdouble::output().find("k = 1: misfrac. 0.400000 records (of 5); 0 (0.000000) dist 0\n"), std::string::npos);
    EXPECT_EQ(rdouble::output().find("Classif."), std::string::npos);   // silenced by leave-one-out
    // Without leave-one-out every record finds itself at distance 0.
    rdouble::take_output();
    s.leave_one_out = 0;
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(s.error[0], 0.0);
}

TEST_F(SearchTest, FoldSetting)
{
    // Twelve rows; rows 4 to 7 are the fold.  Test records are those rows,
    // training records the eight others.
    int marker = 0;
    Search s;
    for (int r = 0; r < 12; r++) s.train_rows.insert(s.train_rows.end(), {double(r % 2), double(r)});
    s.same_matrix = true;
    s.leave_one_out = 1;
    s.fold_marker = &marker;
    s.fold_start = 4;
    s.fold_end = 8;
    s.k_list = {1, 2};
    s.level = 2;
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(rdouble::output(), "k = 1: misfrac. 0.500000 records (of 4); 0 (0.000000) dist 0\n"
                                 "k = 2: misfrac. 0.750000 records (of 4); 0 (0.000000) dist 0\n");
    EXPECT_EQ(xval_lower, 4);
    EXPECT_EQ(xval_upper, 8);
    EXPECT_EQ(xval_indices, &marker);
    // The last test record (row 7) has its neighbours outside the fold; row 11
    // (distance 16) came after row 10 had set the cut-off at 9, so it is not listed.
    EXPECT_EQ(listed_rows(), (std::vector<int>{8, 9, 10, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(s.outcomes[0], -9);   // store flag was on, but rows outside the fold are not test records
    EXPECT_NE(s.outcomes[4], -9);

    // A marker with an empty range: every row is a test record and none is held out.
    rdouble::take_output();
    s.fold_start = s.fold_end = 5;
    ASSERT_EQ(s.run(), 1);
    EXPECT_NE(rdouble::output().find("(of 12)"), std::string::npos);
    EXPECT_EQ(nearest_index[0], 10);   // row 11's nearest, row 10, lies in [5, 5) only nominally
}

TEST_F(SearchTest, MisclassificationMatrixAndCounts)
{
    std::vector<double> counts_data(4, 7.0);
    Search s;
    s.train_rows = {0, 0, 0, 0.5, 1, 5, 1, 6, 1, 7};
    s.test_rows = {0, 0, 1, 0.2, 1, 6};
    s.k_list = {1, 5};
    s.misclass = wrap(counts_data, 2, 2, "Misclass mat");
    ASSERT_EQ(s.run(), 1);
    // k = 1: row 0 -> 0 (right), row 1 -> 0 (wrong; nearest at 0.04), row 2 -> 1 (right).
    // k = 5: all five neighbours vote, 3 against 2: class 1 for every row, so
    // row 0 is missed although its nearest neighbour is at distance 0.
    EXPECT_EQ(counts_data, (std::vector<double>{1 + 0, 0 + 1, 1 + 0, 1 + 2}));
    EXPECT_EQ(s.outcomes, (std::vector<int>{0, 0, 1}));
    EXPECT_DOUBLE_EQ(s.error[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(s.error[1], 1.0 / 3);
    EXPECT_EQ(zero_dist_misses[0], 0);
    EXPECT_EQ(zero_dist_misses[1], 1);

    // A miss whose nearest neighbour is at distance 0 counts apart.
    s.test_rows = {1, 0};
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(zero_dist_misses[0], 1);
    EXPECT_EQ(zero_dist_misses[1], 0);
}

TEST_F(SearchTest, CostMatrixWeighsTheErrors)
{
    std::vector<double> costs = {0, 5, 1, 0};
    Search s;
    s.train_rows = {1, 0, 0, 10};
    s.test_rows = {0, 1, 0, 2, 1, 1.5, 1, 3};   // two of class 0 decided 1, two of class 1 decided right
    s.cost_matrix = wrap(costs, 2, 2, "Cost");
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(s.error[0], 10.0 / 4);
}

TEST_F(SearchTest, TwoCallsInOneRun)
{
    Search s;
    s.train_rows = {0, 0, 1, 10};
    s.test_rows = {1, 1, 1, 2};
    s.k_list = {1};
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(s.error[0], 1.0);
    const long allocations = rdouble::allocation_calls();
    s.test_rows = {1, 9, 0, 1};
    s.error.clear();
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(s.error[0], 0.0);   // nothing carried over from the first call
    EXPECT_EQ(nn_run_open, 1);
    // The second call obtained no work array of the search or the vote (only its own matrix records).
    EXPECT_EQ(rdouble::allocation_calls() - allocations, 3);

    // A call that needs more than the run holds gets a run of its own.
    s.k_list = {1, 6};
    s.error.clear();
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(nn_slot_count, 21);
    EXPECT_EQ(nn_k_count, 2);
}

TEST_F(SearchTest, CleanUpEndsTheRun)
{
    Search s;
    s.train_rows = {0, 0};
    s.test_rows = {0, 0};
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(nn_run_open, 1);
    EXPECT_TRUE(poll_arrays_ready());
    EXPECT_EQ(clean_up(), 1);   // reads nothing but the flag
    EXPECT_EQ(nn_run_open, 0);
    EXPECT_EQ(nearest_dist, nullptr);
    EXPECT_FALSE(poll_arrays_ready());
    // The next run takes its sizes afresh.
    s.k_list = {4};
    ASSERT_EQ(s.run(), 1);
    EXPECT_EQ(nn_slot_count, 19);
}

// A call from R cut short by an allocation error never reaches its clean-up
// call; R reclaims the memory all the same.  The next call from R must not
// use the arrays of that run.
TEST_F(SearchTest, RunOfAnEarlierCallFromRIsNotUsed)
{
    Search s;
    s.train_rows = {0, 0, 1, 3};
    s.test_rows = {1, 2};
    ASSERT_EQ(s.run(), 1);
    ASSERT_EQ(nn_run_open, 1);
    rdouble::reset();   // what R does at the end of the call
    r_call_serial++;
    ASSERT_EQ(s.run(), 1);
    // The matrices of the call, then the search's five arrays and the vote's three, all new.
    EXPECT_EQ(rdouble::allocation_calls(), 3 + 5 + 3);
    EXPECT_EQ(s.outcomes[0], 1);
}

// A k count below 0 (no caller passes one) is an empty list: nothing is
// decided, and nothing is written outside the run's arrays.
TEST_F(SearchTest, NegativeKCountIsAnEmptyList)
{
    std::vector<double> rows = {0, 0, 1, 3};
    Matrix *train = wrap(rows, 2, 2, "Training set");
    Matrix *scale = make_matrix(1, 2, "C", STORAGE_REGULAR, ALLOC_DATA);
    scale->data[0] = scale->data[1] = 1.0;
    int cleanup = 0, kn = -1, loo = 1, prior_code = PRIOR_NONE, store = 1, lower = 1, upper = 0, classes = 2,
        level = 2, k = 1, counts = 0, offsets = 0, types = VAR_UNORDERED;
    double error = -5.0;
    std::vector<int> outcomes(2, -9);
    ASSERT_EQ(do_nn(&cleanup, train, train, scale, &k, &kn, &loo, nullptr, &counts, &offsets, nullptr, nullptr,
                    &prior_code, nullptr, &error, nullptr, &store, outcomes.data(), &lower, &upper, nullptr, &types,
                    &classes, &level),
              1);
    EXPECT_EQ(nn_k_count, 0);
    EXPECT_EQ(error, -5.0);
    EXPECT_EQ(outcomes, std::vector<int>(2, -9));
}

TEST_F(SearchTest, NoTestRecords)
{
    std::vector<double> counts_data(4, 7.0);
    Search s;
    s.train_rows = {0, 0, 1, 1};
    s.k_list = {1, 2};
    s.misclass = wrap(counts_data, 2, 2, "Misclass mat");
    ASSERT_EQ(s.run(), 1);
    EXPECT_TRUE(std::isnan(s.error[0]));
    EXPECT_TRUE(std::isnan(s.error[1]));
    EXPECT_EQ(counts_data, std::vector<double>(4, 0.0));
}

TEST_F(SearchTest, KAboveTheNeighboursAvailable)
{
    Search s;
    s.train_rows = {1, 0, 1, 1, 0, 2};
    s.test_rows = {1, 0};
    s.k_list = {5, 30};
    s.classes = 2;
    ASSERT_EQ(s.run(), 1);   // only three slots are filled: they vote, the empty ones do not
    EXPECT_EQ(s.outcomes[0], 1);
    EXPECT_EQ(s.error[0], 0.0);
    EXPECT_EQ(s.error[1], 0.0);
}

TEST_F(SearchTest, WorkArraysRefused)
{
    const char *messages[] = {
        "Unable to alloc 16 doubles, error 0\nUnable to get 16 doubles 4 dists; abort\n",
        "Unable to alloc 16 longs\nUnable to get 16 longs 4 neighbors; abort\n",
        "Unable to alloc 16 longs\nUnable to get 16 longs for classes; abort\n",
        "Unable to alloc 1 longs\nUnable to get 1 longs for results; abort\n",
        "Unable to alloc 1 longs\nUnable to get 1 longs for miss II; abort\n",
        "Unable to alloc 2 doubles, error 0\nCouldn't get 2 doubles for poll results; abort\n",
    };
    for (int refused = 0; refused < 6; refused++) {
        clean_up();
        rdouble::take_output();
        Search s;
        s.train_rows = {0, 0};
        s.test_rows = {0, 0};
        s.error = {-5.0};
        // The matrices of the call take three allocations before the search's own.
        errno = 0;
        rdouble::refuse_allocation(3 + refused);
        EXPECT_EQ(s.run(), 0) << refused;
        EXPECT_EQ(rdouble::output(), messages[refused]);
        EXPECT_EQ(s.outcomes[0], -9) << "no outcome from a vote that did not run";
        if (refused < 5) {
            EXPECT_EQ(nn_run_open, 0);
            EXPECT_EQ(s.error[0], -5.0);
        }
        rdouble::refuse_allocation(-1);
        EXPECT_EQ(s.run(), 1) << "the next call tries again";
    }
}

// The search scores the records once per call and sums blocks of rows; its
// neighbour lists must be those of f_euclidean pair by pair (verbose 5),
// slot for slot, for numeric variables with knots, categories, weights 0
// and 1, NaN and infinite values and ties, on vectors of every width.  Knots out of order take the
// pairwise path; raw values (no score vector) give sums that are not numbers.
TEST_F(SearchTest, ScoringAheadChangesNothing)
{
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> category(0, 3), klass(0, 2);
    std::uniform_real_distribution<double> value(-1.0, 4.0);
    const int p = 4, n_train = 53, n_test = 12;
    auto record = [&]() {
        std::vector<double> r = {double(klass(gen)), double(category(gen)), value(gen), double(category(gen)),
                                 std::round(value(gen))};
        if (value(gen) > 3.5) r[2] = NAN;
        if (value(gen) > 3.8) r[4] = INFINITY;
        return r;
    };
    enum { ORDERED_KNOTS, KNOTS_OUT_OF_ORDER, RAW_VALUES };
    for (int setting : {ORDERED_KNOTS, KNOTS_OUT_OF_ORDER, RAW_VALUES}) {
        const bool ordered = setting != KNOTS_OUT_OF_ORDER;
        Search base;
        base.columns = p + 1;
        for (int i = 0; i < n_train; i++) {
            auto r = record();
            base.train_rows.insert(base.train_rows.end(), r.begin(), r.end());
        }
        for (int i = 0; i < n_test; i++) {
            auto r = record();
            base.test_rows.insert(base.test_rows.end(), r.begin(), r.end());
        }
        base.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING, VAR_NUMERIC};
        base.counts = {4, 3, 4, 2};
        base.offsets = {0, 4, 7, 11};
        base.phi_values = {0.3, -1.2, 0.7, 2.0, 1.0, -0.5, 0.25, 0.1, 0.1, 0.4, 0.9, 1.5, -1.0};
        base.knots_of = {{}, ordered ? std::vector<double>{0.0, 1.0, 2.5} : std::vector<double>{1.0, 0.0, 2.5}, {},
                         {1.0, 2.0}};
        base.C = {1.0, 1.0, 0.0, 1.0, 1.0};
        if (setting == RAW_VALUES) base.phi_values.clear();
        base.k_list = {1, 3, 2};
        base.classes = 3;
        for (int j = 0; j < n_test * 3; j++) {
            const LaneLimit lanes(8 >> (j / n_test));
            Search fast = base, slow = base;
            fast.test_rows.assign(base.test_rows.begin() + j % n_test * (p + 1),
                                  base.test_rows.begin() + (j % n_test + 1) * (p + 1));
            slow.test_rows = fast.test_rows;
            slow.level = 5;
            ASSERT_EQ(fast.run(), 1);
            const std::vector<double> fast_dist(nearest_dist, nearest_dist + nn_slot_count);
            const std::vector<int> fast_rows = listed_rows();
            ASSERT_EQ(slow.run(), 1);
            const std::vector<double> slow_dist(nearest_dist, nearest_dist + nn_slot_count);
            for (int s = 0; s < nn_slot_count; s++) {
                EXPECT_EQ(fast_rows[s], nearest_index[s]) << j << " slot " << s;
                if (std::isnan(slow_dist[s])) EXPECT_TRUE(std::isnan(fast_dist[s]));
                else EXPECT_EQ(fast_dist[s], slow_dist[s]) << setting << ": " << j << " slot " << s;
            }
            EXPECT_EQ(fast.outcomes, slow.outcomes);
            EXPECT_EQ(fast.error, slow.error);
            rdouble::take_output();
        }
    }
}

// Weights other than 1, in every setting: the sums of the scored records must
// still be f_euclidean's to the bit (no product fused into the sum on one
// path only), and what verbose 4 prints must be what the pair-by-pair search
// prints at verbose 5, less the lines that only level 5 prints.
TEST_F(SearchTest, ScoringAheadInEverySetting)
{
    const int p = 4, n_test = 10;
    const Search base = mixed_search(19, n_test, {0.7, 2.5, 1.0, 0.3, 1.0});
    std::vector<double> fast_counts(9), slow_counts(9);
    int marker = 0;
    auto without_level_5 = [](const std::string &out) {
        std::string kept;
        for (size_t at = 0; at < out.size();) {
            const size_t end = std::min(out.find('\n', at), out.size() - 1) + 1;
            const std::string line = out.substr(at, end - at);
            if (line.rfind("Col ", 0) != 0 && line.rfind("Threshold is ", 0) != 0 && line.rfind("Smallest so far ", 0) != 0)
                kept += line;
            at = end;
        }
        return kept;
    };
    auto compare = [&](Search fast, const std::string &what) {
        Search slow = fast;
        fast.misclass = wrap(fast_counts, 3, 3, "Misclass mat");
        slow.misclass = wrap(slow_counts, 3, 3, "Misclass mat");
        fast.level = 4;
        slow.level = 5;
        ASSERT_EQ(fast.run(), 1);
        const std::vector<double> fast_dist(nearest_dist, nearest_dist + nn_slot_count);
        const std::vector<int> fast_rows = listed_rows();
        const std::string fast_out = rdouble::take_output();
        ASSERT_EQ(slow.run(), 1);
        EXPECT_EQ(fast_out, without_level_5(rdouble::take_output())) << what;
        EXPECT_EQ(fast_rows, listed_rows()) << what;
        for (int s = 0; s < nn_slot_count; s++) {
            if (!std::isnan(fast_dist[s]) || !std::isnan(nearest_dist[s])) {
                EXPECT_EQ(fast_dist[s], nearest_dist[s]) << what << " slot " << s;
            }
        }
        EXPECT_EQ(fast.outcomes, slow.outcomes) << what;
        EXPECT_EQ(fast.error, slow.error) << what;
        EXPECT_EQ(fast_counts, slow_counts) << what;
    };
    compare(base, "test set");
    for (int j = 0; j < n_test; j++) {
        Search one = base;
        one.test_rows.assign(base.test_rows.begin() + j * (p + 1), base.test_rows.begin() + (j + 1) * (p + 1));
        compare(one, "test record " + std::to_string(j));
    }
    Search loo = base;
    loo.same_matrix = true;
    loo.leave_one_out = 1;
    compare(loo, "leave-one-out");
    loo.fold_marker = &marker;
    loo.fold_start = 21;
    loo.fold_end = 45;
    compare(loo, "fold");
    loo.fold_start = 0;
    loo.fold_end = 7;
    compare(loo, "fold with the traced rows");
}

// The records in tiles (verbose 0) on vectors of every width, in every
// setting, one call after another in one run, so that each call overwrites
// scores kept from a call of another width: each record's decision and vote
// shares, the error rates and the last record's list are those of
// f_euclidean pair by pair.
TEST_F(SearchTest, TiledSearchOnEveryVectorWidth)
{
    const int n_test = 40;   // more probes than a block has rows
    int marker = 0;
    struct Setting {
        const char *name;
        std::vector<double> C;
        bool same_matrix;
        int fold_start, fold_end;
    };
    const Setting settings[] = {
        {"test set", {0.7, 2.5, 1.0, 0.3, 1.0}, false, 1, 0},
        {"test set, a variable left out", {0.7, 2.5, 0.0, 0.3, 1.0}, false, 1, 0},
        {"leave-one-out", {1.0, 1.0, 1.0, 1.0, 1.0}, true, 1, 0},
        {"fold", {0.7, 0.0, 1.0, 0.3, 1.0}, true, 21, 45},
    };
    for (int lanes : {8, 4, 2}) {
        const LaneLimit limit(lanes);
        for (const Setting &setting : settings) {
            const std::string what = std::string(setting.name) + ", lanes " + std::to_string(lanes);
            Search fast = mixed_search(23, n_test, setting.C);
            fast.same_matrix = setting.same_matrix;
            fast.leave_one_out = setting.same_matrix;
            if (setting.fold_start < setting.fold_end) {
                fast.fold_marker = &marker;
                fast.fold_start = setting.fold_start;
                fast.fold_end = setting.fold_end;
            }
            const size_t rows = setting.same_matrix ? fast.train_rows.size() / fast.columns : n_test;
            std::vector<double> fast_shares(rows * 3, -1.0), slow_shares(rows * 3, -1.0);
            Search slow = fast;
            slow.level = 5;
            fast.shares = fast_shares.data();
            slow.shares = slow_shares.data();
            ASSERT_EQ(fast.run(), 1) << what;
            const std::vector<double> fast_dist(nearest_dist, nearest_dist + nn_slot_count);
            const std::vector<int> fast_rows = listed_rows();
            ASSERT_EQ(slow.run(), 1) << what;
            rdouble::take_output();
            EXPECT_EQ(fast.outcomes, slow.outcomes) << what;
            EXPECT_EQ(fast.error, slow.error) << what;
            EXPECT_EQ(fast_shares, slow_shares) << what;
            EXPECT_EQ(fast_rows, listed_rows()) << what;
            for (int s = 0; s < nn_slot_count; s++) {
                if (!std::isnan(fast_dist[s]) || !std::isnan(nearest_dist[s])) {
                    EXPECT_EQ(fast_dist[s], nearest_dist[s]) << what << " slot " << s;
                }
            }
        }
    }
}

// A cut-off that falls to 0 before the list is full stops cutting: rows
// past the bound that held when their block began may enter again.  Rows 0
// and 1 (distance 4) set the cut-off, which keeps out rows 2 to 31
// (distance 9); rows 32 and 33 (distance 0) bring it to 0 within the next
// block, and rows 34 to 45 (distance 9) fill the list.
TEST_F(SearchTest, CutOffOfZeroLetsRowsInAgain)
{
    Search s;
    for (int i = 0; i < 64; i++)
        s.train_rows.insert(s.train_rows.end(), {0.0, i < 2 ? 2.0 : i == 32 || i == 33 ? 0.0 : 3.0});
    s.test_rows = {0, 0};
    std::vector<int> expected = {32, 33, 0, 1};
    for (int i = 34; i <= 45; i++) expected.push_back(i);
    for (int level : {0, 3, 5}) {
        s.level = level;
        ASSERT_EQ(s.run(), 1);
        EXPECT_EQ(listed_rows(), expected) << "verbose " << level;
        EXPECT_EQ(nearest_dist[15], 9.0) << "verbose " << level;
        rdouble::take_output();
    }
}

// A distance that is not a number is past no slot, and no slot holding one
// is past anything: such a row goes after every filled slot, and later rows
// pass over it.  (Distances of rows 0 to 9: NaN, 4, 1, NaN, 9, 0.25, 1, 0,
// 9, 2.25; the cut-off keeps out rows 4 and 6 and stops cutting at row 7.)
TEST_F(SearchTest, DistancesNotANumberInTheList)
{
    Search s;
    for (double x : std::vector<double>{NAN, 2.0, 1.0, NAN, 3.0, 0.5, -1.0, 0.0, 3.0, 1.5})
        s.train_rows.insert(s.train_rows.end(), {0.0, x});
    s.test_rows = {0, 0};
    std::vector<int> expected = {0, 7, 5, 2, 9, 1, 3, 8};
    expected.resize(16, -1);
    const double listed[] = {NAN, 0.0, 0.25, 1.0, 2.25, 4.0, NAN, 9.0};
    for (int level : {0, 3, 5}) {
        s.level = level;
        ASSERT_EQ(s.run(), 1);
        EXPECT_EQ(listed_rows(), expected) << "verbose " << level;
        for (int slot = 0; slot < 8; slot++) {
            if (std::isnan(listed[slot])) EXPECT_TRUE(std::isnan(nearest_dist[slot])) << level << " slot " << slot;
            else EXPECT_EQ(nearest_dist[slot], listed[slot]) << level << " slot " << slot;
        }
        rdouble::take_output();
    }
}

}  // namespace
