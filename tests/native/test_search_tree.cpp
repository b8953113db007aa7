// The neighbours from the tree leave every output of a classifying call as
// the scan leaves it, on problems built to tie.
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "classify/kd_tree.h"
#include "classify/search.h"
#include "state/fit_state.h"
#include "support/threads.h"
#include "r_double.h"
#include "search_call.h"
#include "search_outputs.h"

namespace {

class SearchTreeTest : public RTest {
protected:
    long saved_min_work = 0;
    int saved_rows = 0, saved_records = 0;
    double saved_give_up = 0;

    void SetUp() override
    {
        RTest::SetUp();
        clean_up();
        saved_min_work = search_thread_min_work;
        saved_rows = search_tree_min_rows;
        saved_records = search_tree_min_records;
        saved_give_up = search_tree_give_up;
        search_thread_min_work = 1;
    }
    void TearDown() override
    {
        clean_up();
        search_thread_min_work = saved_min_work;
        search_tree_min_rows = saved_rows;
        search_tree_min_records = saved_records;
        search_tree_give_up = saved_give_up;
        set_thread_setting(0);
        RTest::TearDown();
    }

    // The call by the scan alone, and with the tree wherever it may serve.
    static void use_tree(bool tree)
    {
        search_tree_min_rows = tree ? 1 : INT_MAX;
        search_tree_min_records = 1;
        search_tree_give_up = 2.0;
    }
};

// n records of p variables of `cats` categories with scores phi (the same
// block for every variable), three classes; every fifth record repeats an
// earlier one.
Search categorical(int n_train, int n_test, int p, int cats, std::vector<double> block, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> category(0, cats - 1), klass(0, 2);
    auto records = [&](int n) {
        std::vector<double> rows;
        for (int i = 0; i < n; i++) {
            if (i % 5 == 4) {
                const size_t from = (size_t)(gen() % i) * (p + 1);
                rows.insert(rows.end(), rows.begin() + from, rows.begin() + from + p + 1);
                rows[rows.size() - p - 1] = klass(gen);
                continue;
            }
            rows.push_back(klass(gen));
            for (int v = 0; v < p; v++) rows.push_back(category(gen));
        }
        return rows;
    };
    Search s;
    s.columns = p + 1;
    s.train_rows = records(n_train);
    s.test_rows = records(n_test);
    s.types.assign(p, VAR_UNORDERED);
    s.counts.assign(p, cats);
    for (int v = 0; v < p; v++) {
        s.offsets.push_back((int)s.phi_values.size());
        s.phi_values.insert(s.phi_values.end(), block.begin(), block.end());
    }
    s.classes = 3;
    return s;
}

// Integer-valued scores: raw values 0 to 4 of three variables.
Search integers(int n_train, int n_test)
{
    Search s = categorical(n_train, n_test, 3, 5, {}, 11);
    s.phi_values.clear();
    return s;
}

void with_priors(Search &s)
{
    s.prior_code = PRIOR_GIVEN;
    s.prior_matrix = make_matrix(3, 3, "Prior", STORAGE_REGULAR, ALLOC_ZERO);
    s.prior_matrix->data[0] = 0.2, s.prior_matrix->data[4] = 0.5, s.prior_matrix->data[8] = 0.3;
}

// Every problem at k = 1 and at large k, with and without priors, in every
// setting, on one and on four threads.
TEST_F(SearchTreeTest, TreeLeavesWhatTheScanLeaves)
{
    struct Problem {
        const char *what;
        std::function<Search()> make;
    };
    const Problem problems[] = {
        {"integer scores", [] { return integers(300, 90); }},
        // scores that tie across categories, and sums equal by rounding only
        {"categories, few combinations", [] { return categorical(400, 90, 3, 3, {0.1, 0.2, 0.2}, 12); }},
        {"categories, scores in tenths", [] { return categorical(350, 90, 4, 4, {0.1, 0.2, 0.3, 0.7}, 13); }},
        {"categories and knots", [] { return mixed_search(23, 90, {1.0, 1.0, 1.0, 0.3, 1.0}); }},
        // two score dimensions a variable: six terms
        {"categories in two dimensions", [] {
             static const double weights[] = {1.0, 0.5};
             Search s = categorical(300, 90, 3, 3, {0.1, 0.2, 0.2}, 16);
             static ScoreDims dims;
             dims = ScoreDims{2, s.phi_values.size(), weights};
             const std::vector<double> second = {1.0, 0.0, 1.0, 2.0, 2.0, 0.0, 0.5, 0.5, 1.5};
             s.phi_values.insert(s.phi_values.end(), second.begin(), second.end());
             s.dims = &dims;
             return s;
         }},
    };
    struct Setting {
        const char *what;
        std::function<void(Search &)> set;
    };
    const Setting settings[] = {
        {"test set", [](Search &) {}},
        {"leave-one-out",
         [](Search &s) {
             s.same_matrix = true;
             s.leave_one_out = 1;
         }},
        {"fold", [](Search &s) { in_fold(s, 40, 130); }},
    };
    const std::vector<int> k_lists[] = {{1}, {1, 3, 5}, {30, 7}};
    for (const Problem &problem : problems) {
        for (const Setting &setting : settings) {
            for (const std::vector<int> &k_list : k_lists) {
                for (bool priors : {false, true}) {
                    Search s = problem.make();
                    setting.set(s);
                    s.k_list = k_list;
                    if (priors) with_priors(s);
                    use_tree(false);
                    const Left scanned = classify(s, 1, 0);
                    ASSERT_EQ(scanned.status, 1);
                    use_tree(true);
                    for (int threads : {1, 4}) {
                        const std::string what = std::string(problem.what) + ", " + setting.what + ", k " +
                                                 std::to_string(k_list[0]) + (priors ? ", priors, " : ", ") +
                                                 std::to_string(threads) + " threads";
                        const Left l = classify(s, threads, 0);
                        EXPECT_GT(search_tree_records, 0) << what;
                        expect_same(l, scanned, what);
                    }
                }
            }
        }
    }
}

// A call whose tree gives up part way (here after the first records of
// each thread) leaves the rest to the scan, with the same outputs; a model
// of more terms than the tree serves and scores that are not finite are
// left to the scan whole.  (A knot score of a value that is not a number is
// 0, as the distance takes it, so only raw values give such scores.)
TEST_F(SearchTreeTest, ScanWhereTheTreeDoesNotServe)
{
    Search s = categorical(300, 200, 3, 3, {0.1, 0.2, 0.2}, 14);
    s.k_list = {1, 3};
    use_tree(false);
    const Left scanned = classify(s, 1, 0);
    use_tree(true);
    search_tree_give_up = 0.0;
    const Left half = classify(s, 1, 0);
    EXPECT_GT(search_tree_records, 0);
    EXPECT_LT(search_tree_records, 199);
    expect_same(half, scanned, "the tree given up");

    Search wide = categorical(200, 30, KdTree::max_terms + 1, 2, {0.0, 1.0}, 15);
    use_tree(false);
    const Left wide_scanned = classify(wide, 2, 0);
    use_tree(true);
    expect_same(classify(wide, 2, 0), wide_scanned, "more terms than the tree serves");
    EXPECT_EQ(search_tree_records, 0);

    for (double bad : {NAN, INFINITY}) {
        Search raw = integers(200, 40);   // raw values are their own scores
        raw.train_rows[4 * 17 + 2] = bad;
        use_tree(false);
        const Left raw_scanned = classify(raw, 2, 0);
        use_tree(true);
        expect_same(classify(raw, 2, 0), raw_scanned, "scores not finite");
        EXPECT_EQ(search_tree_records, 0);
    }
}

}  // namespace
