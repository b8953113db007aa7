// The search on several threads must leave everything as one thread does:
// outputs, module-wide lists and vote arrays, printed lines, whole fits.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "classify/search.h"
#include "classify/vote.h"
#include "fit/fit_record.h"
#include "state/fit_state.h"
#include "scoring/ordered.h"
#include "support/threads.h"
#include "fit_call.h"
#include "matrix_values.h"
#include "r_double.h"
#include "search_call.h"
#include "search_outputs.h"

namespace {

// Every problem, however small, is put on as many threads as it has records.
class SearchThreadsTest : public FitTest {
protected:
    long saved_min_work = 0;

    void SetUp() override
    {
        FitTest::SetUp();
        clean_up();
        saved_min_work = search_thread_min_work;
        search_thread_min_work = 1;
    }
    void TearDown() override
    {
        clean_up();
        search_thread_min_work = saved_min_work;
        set_thread_setting(0);
        FitTest::TearDown();
    }
};

// The mixed records, the last variable weighted 0.3.
Search mixed_problem() { return mixed_search(23, 23, {1.0, 1.0, 1.0, 0.3, 1.0}); }

// In every setting of the search and at every level, any number of threads
// (more than there are records too) gives what the pair-by-pair search on
// the search's own thread gives, and prints what one thread prints.
TEST_F(SearchThreadsTest, AnyNumberOfThreadsLeavesWhatOneThreadLeaves)
{
    // Costs whose sums depend on the order in which the records add them.
    static std::vector<double> costs = {0, 0.7, 0.1, 1.3, 0, 0.2, 0.9, 2.1, 0};
    struct Case {
        const char *what;
        int records;   // test records of the call
        int traced;    // of them rows 0 and 1, which print their lines from verbose 2
        std::function<void(Search &)> set;
    };
    const Case cases[] = {
        {"test set", 23, 2, [](Search &) {}},
        {"priors and costs", 23, 2,
         [](Search &s) {
             s.prior_code = PRIOR_GIVEN;
             s.prior_matrix = make_matrix(3, 3, "Prior", STORAGE_REGULAR, ALLOC_ZERO);
             s.prior_matrix->data[0] = 0.2, s.prior_matrix->data[4] = 0.5, s.prior_matrix->data[8] = 0.3;
             s.cost_matrix = wrap(costs, 3, 3, "Cost");
         }},
        {"leave-one-out", 70, 2,
         [](Search &s) {
             s.same_matrix = true;
             s.leave_one_out = 1;
         }},
        {"fold", 24, 0, [](Search &s) { in_fold(s, 21, 45); }},
        {"fold holding the traced rows", 7, 2, [](Search &s) { in_fold(s, 0, 7); }},
        {"fold marker with an empty range", 70, 2, [](Search &s) { in_fold(s, 5, 5); }},
        {"k above the training rows", 23, 2,
         [](Search &s) {
             s.train_rows.resize(6 * 5);
             s.k_list = {2, 9, 30};
         }},
        {"k above the rows outside the fold", 8, 0,
         [](Search &s) {
             s.train_rows.resize(12 * 5);
             in_fold(s, 2, 10);
             s.k_list = {1, 6};
         }},
        {"empty k list", 23, 2, [](Search &s) { s.k_list.clear(); }},
    };
    for (const Case &c : cases) {
        Search s = mixed_problem();
        c.set(s);
        const Left reference = classify(s, 1, 5);
        ASSERT_EQ(reference.status, 1) << c.what;
        for (int level : {0, 2, 3, 4}) {
            std::string printed_by_one;
            for (int threads : {1, 2, 7, 100}) {
                const std::string what = std::string(c.what) + ", verbose " + std::to_string(level) + ", " +
                                         std::to_string(threads) + " threads";
                const Left l = classify(s, threads, level);
                expect_same(l, reference, what);
                if (threads == 1) printed_by_one = l.printed;
                else EXPECT_EQ(l.printed, printed_by_one) << what;
                if (level == 0) {
                    EXPECT_EQ(search_threads_used, std::min(threads, c.records)) << what;
                } else if (level == 2) {
                    EXPECT_EQ(occurrences(l.printed, "About to poll for test record "), (size_t)c.traced) << what;
                } else {
                    EXPECT_EQ(search_threads_used, 1) << what << ": every record prints";
                }
            }
        }
    }
}

// A whole fit (the folds' searches, the final one) on three threads is the
// fit on one: scores, model, k, predictions, counts, every printed line.
// Six numeric variables with two knots each, the first two carrying the class.
FitCall six_numeric(int n)
{
    FitCall f;
    f.columns = 7;
    f.types.assign(6, VAR_NUMERIC);
    f.cats.assign(6, 2);
    f.knot_values.clear();
    for (int j = 0; j < 6; j++) f.knot_values.insert(f.knot_values.end(), {0.2, 0.5});
    uint32_t s = 11;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return (double)(s >> 8) / 16777216.0;
    };
    for (int r = 0; r < n; r++) {
        const int y = r % 2;
        f.training.push_back(y);
        for (int j = 0; j < 6; j++) f.training.push_back((j < 2 ? 0.3 * y : 0.0) + 0.7 * next());
    }
    return f;
}

TEST_F(SearchThreadsTest, FitOnThreeThreadsIsTheFitOnOne)
{
    struct Case {
        const char *what;
        std::function<void(FitCall &)> set;
    };
    const Case cases[] = {
        {"test set", [](FitCall &f) { f.test = signal_and_noise(20, 99).training; }},
        {"leave-one-out", [](FitCall &) {}},
        {"priors and permutations",
         [](FitCall &f) {
             f.prior_code = PRIOR_GIVEN;
             f.priors = {0.3, 0.7};
             f.permute = 3;
             f.k_list = {1, 3, 5};
         }},
        {"variables added unscored", [](FitCall &f) { f.permute = -1; }},
        // the candidates of a stage are solved on the team
        {"six numeric variables", [](FitCall &f) { f = six_numeric(60); }},
        {"six numeric variables, discriminant", [](FitCall &f) {
             f = six_numeric(60);
             f.classification = 2;
             f.k_list = {1};
         }},
    };
    for (const Case &c : cases) {
        for (int level : {0, 2, 4}) {
            FitCall by_one, by_three;
            std::string printed[2];
            std::vector<double> xval[2];
            for (int run = 0; run < 2; run++) {
                FitCall &f = run == 0 ? by_one : by_three;
                f = signal_and_noise(60);
                c.set(f);
                f.level = level;
                rdouble::reset();   // the same random stream for both
                set_thread_setting(run == 0 ? 1 : 3);
                ASSERT_EQ(f.run(), 0) << c.what << rdouble::output();
                printed[run] = rdouble::output();
                ASSERT_TRUE(last_fit.kept);
                xval[run] = last_fit.xval;
                // (record by record where every record prints, and no search for the discriminant)
                if (level < 4 && f.classification == 1) {
                    EXPECT_EQ(search_threads_used, run == 0 ? 1 : 3) << c.what << ": the final search";
                }
            }
            const std::string what = std::string(c.what) + ", verbose " + std::to_string(level);
            EXPECT_EQ(by_three.C, by_one.C) << what;
            EXPECT_TRUE(same_bits(by_three.phi, by_one.phi)) << what;
            EXPECT_EQ(by_three.k, by_one.k) << what;
            EXPECT_EQ(by_three.predictions, by_one.predictions) << what;
            EXPECT_EQ(by_three.misclass, by_one.misclass) << what;
            EXPECT_TRUE(same_bits(xval[1], xval[0])) << what;
            EXPECT_EQ(printed[1], printed[0]) << what;
        }
    }
}

}  // namespace
