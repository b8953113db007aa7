// A prediction checks for an interrupt between its tiles of records (and
// every tile's worth of records it takes one by one): an interrupt ends it
// with its outputs unwritten and its search run ended.
#include <algorithm>
#include <string>
#include <vector>

#include "classify/search.h"
#include "predict_call.h"
#include "r_double.h"
#include "support/interrupt.h"
#include "support/threads.h"

namespace {

class SearchInterruptTest : public RTest {
protected:
    long saved_min_work = 0;

    void SetUp() override
    {
        RTest::SetUp();
        saved_min_work = search_thread_min_work;
        search_thread_min_work = 1;   // threads for any problem
    }
    void TearDown() override
    {
        search_thread_min_work = saved_min_work;
        set_thread_setting(0);
        RTest::TearDown();
    }
};

// 2000 new records against 70: 63 tiles of 32 on three threads.
PredictCall many_records(int level, bool shares, bool leave_one_out)
{
    PredictCall c(mixed_search(11, 2000, std::vector<double>(5, 1.0)));
    c.s.level = level;
    c.shares = shares;
    c.leave_one_out = leave_one_out;
    return c;
}

TEST_F(SearchInterruptTest, InterruptedPredictionWritesNothingAndTheNextIsNormal)
{
    struct Case {
        const char *what;
        int threads, level;
        bool shares, leave_one_out;
        long interrupt_at;     // the check that finds the interrupt
        long checks;           // checks made by then; 0: not counted (threads share the tiles)
    } cases[] = {
        {"tiles on one thread", 1, 0, false, false, 5, 6},
        {"tiles on three threads", 3, 0, false, false, 0, 0},
        {"shares on three threads", 3, 0, true, false, 0, 0},
        {"one by one", 1, 3, false, false, 2, 3},   // every record prints at level 3: no tiles
        {"the training records left out", 1, 0, true, true, 0, 1},
    };
    for (const Case &c : cases) {
        set_thread_setting(c.threads);
        rdouble::reset();
        PredictCall normal = many_records(c.level, c.shares, c.leave_one_out);
        normal.run();
        ASSERT_NE(normal.rate, -5.0) << c.what;

        rdouble::reset();
        PredictCall stopped = many_records(c.level, c.shares, c.leave_one_out);
        rdouble::interrupt_at_check(c.interrupt_at);
        stopped.run();
        EXPECT_EQ(stopped.rate, -5.0) << c.what;
        if (c.level == 0) {
            EXPECT_EQ(stopped.decided, std::vector<int>(stopped.decided.size(), -9)) << c.what;
        }
        const std::string out = rdouble::output(), line = "Prediction interrupted by the user\n";
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), line.size())), line) << c.what;
        if (c.checks > 0) {
            EXPECT_EQ(rdouble::interrupt_check_calls(), c.checks) << c.what;
        }
        EXPECT_EQ(call_interrupted, 1) << c.what;
        EXPECT_EQ(nn_run_open, 0) << c.what;

        rdouble::reset();
        PredictCall again = many_records(c.level, c.shares, c.leave_one_out);
        again.run();
        EXPECT_EQ(call_interrupted, 0) << c.what;
        EXPECT_EQ(again.rate, normal.rate) << c.what;
        EXPECT_EQ(again.decided, normal.decided) << c.what;
        EXPECT_EQ(again.share_values, normal.share_values) << c.what;
    }
}

}  // namespace
