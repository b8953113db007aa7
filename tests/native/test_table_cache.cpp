#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "scoring/cached_tables.h"
#include "scoring/eigen_scores.h"
#include "scoring/margins.h"
#include "scoring/missing.h"
#include "scoring/ordered.h"
#include "scoring/table_cache.h"
#include "scoring/work_matrices.h"
#include "support/threads.h"
#include "fit_call.h"
#include "matrix_values.h"
#include "r_double.h"
#include "scoring_problem.h"

namespace {

// Categorical, numeric (knots 1, 3, 5), ordered, numeric (4 knots),
// categorical; values on knots, codes out of range and missing entries.
Problem five_variables()
{
    Problem P;
    P.classes = 3;
    P.cats = {3, 3, 2, 4, 4};
    P.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING, VAR_NUMERIC, VAR_UNORDERED};
    P.states = {-1, -2, -2, -2, -2};
    P.knot_values = {{}, {1, 3, 5}, {}, {0.1, 0.2, 0.7, 0.9}, {}};
    P.rows = {{0, 0, 4.0, 1, 0.3, 3},     {0, 2, 0.5, 0, 0.15, 0},  {1, 1, 3.0, 1, 1.0, 2},
              {1, 0, 6.0, 1, 0.95, 1},    {2, 2, 5.0, 0, 0.0, -100}, {2, 1, 2.5, 0, 0.7, 3},
              {0, 1, 1.0, 1, 0.41, 0},    {1, 2, 7.5, 0, 0.2, 2},   {2, 0, 3.2, 1, 0.88, 1},
              {0, 0, 0.0, 0, 0.5, 7},     {1, -100, 2.0, 1, 0.6, 3}, {2, 1, -100, 0, 0.9, 0},
              {0, 2, 4.4, -100, 0.05, 1}, {1, 1, 1.5, 1, -100, 2}};
    return P;
}

struct Tables {
    std::vector<double> M, W;
    std::vector<int> counts, starts;
};

Tables taken(const Problem &P)
{
    return Tables{contents(original_margin_holder), contents(w), P.counts, P.starts};
}

bool cached_fill(Problem &P, int p)
{
    zero_matrix(w);
    return fill_margin_holder_from_cache(original_margin_holder, P.perm.data(), p, P.X, P.cats.data(),
                                         P.knot_ptrs.data(), P.starts.data(), P.counts.data(), P.types.data()) &&
           fill_w_from_cache(P.X, P.knot_ptrs.data(), P.cats.data(), P.starts.data(), original_margin_holder, p,
                             P.perm.data(), P.types.data());
}

void plain_fill(Problem &P, int p)
{
    zero_matrix(w);
    fill_margin_holder(original_margin_holder, P.perm.data(), p, P.X, P.cats.data(), P.knot_ptrs.data(),
                       P.starts.data(), P.counts.data(), P.types.data());
    fill_w(P.X, P.knot_ptrs.data(), P.cats.data(), P.starts.data(), original_margin_holder, p, P.perm.data(),
           P.types.data());
}

class TableCacheTest : public ScoringTest {
protected:
    void SetUp() override
    {
        ScoringTest::SetUp();
        open_table_cache();
    }
    void TearDown() override
    {
        close_table_cache();
        ScoringTest::TearDown();
    }
};

}  // namespace

// A run's sequence of solutions, with every change a fit makes between them:
// each cached fill gives the plain fill's bits, and the cache serves every one.
TEST_F(TableCacheTest, CachedFillsMatchThePlainFillsBitForBit)
{
    Problem P = five_variables();
    P.install({2, 5});
    const std::vector<int> shuffled = {5, 3, 0, 9, 1, 2, 13, 4, 6, 12, 7, 11, 8, 10};
    const std::vector<int> reversed = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    struct Step {
        const char *what;
        std::vector<int> states;
        int p;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"first candidate", {-1, -2, -2, -2, -2}, -1, [] {}},
        {"second candidate", {-2, -1, -2, -2, -2}, -1, [] {}},
        {"third candidate", {-2, -2, -2, -1, -2}, -1, [] {}},
        {"model 0, candidate 1", {0, -1, -2, -2, -2}, -1, [] {}},
        {"model 0, candidate 3", {0, -2, -2, -1, -2}, -1, [] {}},
        {"candidate 3 permuted", {0, -2, -2, -1, -2}, 3, [&] { P.perm = shuffled; }},
        {"permuted again", {0, -2, -2, -1, -2}, 3, [&] { P.perm = reversed; }},
        {"candidate 3 unpermuted", {0, -2, -2, -1, -2}, -1, [] {}},
        {"categorical candidate permuted", {0, -2, -1, -2, -2}, 2, [&] { P.perm = shuffled; }},
        {"model 0, 3, candidate 4", {0, -2, -2, 1, -1}, -1, [] {}},
        {"another fold", {0, -2, -2, 1, -1}, -1, [&] { P.set_fold({5, 8}); }},
        {"a model variable permuted", {0, -2, -2, 1, -1}, 0, [&] { P.perm = shuffled; }},
        {"missing entries replaced",
         {0, -2, -2, 1, -1},
         -1,
         [&] {
             std::vector<double> substitutes((size_t)P.vars());
             deal_with_missing_values(P.X, missing_max, P.types.data(), P.cats.data(), substitutes.data());
             insert_missing_values(P.X, missing_max, substitutes.data());
         }},
        {"all variables, no fold", {0, -1, 2, 1, 3}, -1, [&] { P.set_fold({}); }},
        {"a knot moved in place", {0, -1, 2, 1, 3}, -1, [&] { P.knot_values[1][1] = 2.5; }},
        {"a numeric column rewritten", {0, -1, 2, 1, 3}, -1,
         [&] { adjust_column(3, P.X, VAR_NUMERIC, P.knot_ptrs.data(), 4, nullptr); }},
        {"an ordered variable unordered", {0, -1, 2, 1, 3}, -1, [&] {
             double scratch = 0.0;
             add_ordered_variable(&scratch, 2, 4, P.cats.data(), original_margin_holder, P.types.data());
             rdouble::take_output();
         }},
        {"fewer in play", {0, -2, -2, 1, -2}, -1, [] {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        P.play(step.states);
        if (step.p >= 0) {
            // a permuted fill keeps the starts of the unpermuted one before it
            plain_fill(P, -1);
            zero_matrix(w);
        }
        ASSERT_TRUE(cached_fill(P, step.p));
        const Tables cached = taken(P);
        plain_fill(P, step.p);
        const Tables plain = taken(P);
        EXPECT_EQ(cached.counts, plain.counts);
        EXPECT_EQ(cached.starts, plain.starts);
        EXPECT_TRUE(same_bits(cached.M, plain.M));
        EXPECT_TRUE(same_bits(cached.W, plain.W));
    }
    EXPECT_EQ(rdouble::output(), "");
}

// After each variable is added, the blocks summed ahead with the others serve
// every candidate's fill with the plain fill's bits.  Each problem holds
// numeric, ordered and categorical variables, missing codes and values on
// knots; an infinite hinge value must leave the blocks to the fills (the
// prefill's zeros would give 0 x inf).  The wide problem has enough rows for
// four threads, and candidates with gaps between them, or most variables in
// the model (the prefill then packs its table of the rows' values); every
// third of its candidates is checked, as its plain fills take long.
TEST_F(TableCacheTest, PrefilledBlocksMatchThePlainFill)
{
    const auto wide = [] {
        Problem P;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> category(-1, 3), tenths(-12, 12);
        const int V = 80;
        for (int j = 0; j < V; j++) {
            const bool numeric = j % 4 != 3;
            P.cats.push_back(numeric ? 3 : 4);
            P.types.push_back(numeric ? VAR_NUMERIC : VAR_UNORDERED);
            P.knot_values.push_back(numeric ? std::vector<double>{-0.5, 0.0, 0.7} : std::vector<double>{});
        }
        for (int i = 0; i < 3000; i++) {
            std::vector<double> row{(double)(i % 2)};
            for (int j = 0; j < V; j++) {
                const int a = j % 4 != 3 ? tenths(random) : category(random);
                row.push_back(j % 4 != 3 ? a / 10.0 : a < 0 ? -100.0 : a);
            }
            P.rows.push_back(row);
        }
        P.states.assign((size_t)V, STATE_OUT);
        return P;
    };
    struct Case {
        const char *what;
        std::function<Problem()> problem;
        std::vector<int> fold, added, entered;
        size_t step = 1;   // candidates checked
    };
    const auto five = [] { return five_variables(); };
    const auto entered_first = [](int count) {
        std::vector<int> entered;
        for (int j = 0; j < count; j++) entered.push_back(j);
        return entered;
    };
    const auto no_class = [] {
        Problem P = five_variables();
        P.rows.push_back({7, 1, 2.0, 0, 0.3, 1});
        return P;
    };
    const auto infinite = [] {
        Problem P = five_variables();
        P.rows[3][2] = INFINITY;
        P.rows[3][4] = 0.15;   // past its walk's end, next to the infinite hinge values
        return P;
    };
    const std::vector<Case> cases = {
        {"no fold", five, {}, {0, 1, 2, 3, 4}, {}},
        {"a fold", five, {5, 8}, {0, 1, 2, 3, 4}, {}},
        {"a row without a class", no_class, {}, {1, 4}, {}},
        {"an infinite value", infinite, {}, {1, 2}, {}},
        {"wide, on four threads", wide, {100, 700}, {41, 3}, {0, 5, 6, 7, 20, 77, 78, 79}, 3},
        // the rows' table packed: the entered variables hold more columns than half the candidates'
        {"wide, most variables entered", wide, {100, 700}, {60, 62, 3}, entered_first(50), 3},
    };
    struct DefaultThreadsAfter {
        ~DefaultThreadsAfter() { set_thread_setting(0); }
    } restore;
    set_thread_setting(4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_table_cache();
        Problem P = c.problem();
        P.install(c.fold);
        for (int v : c.added) {
            SCOPED_TRACE(v);
            std::vector<int> others, model(P.states.size(), STATE_OUT);
            for (int j : c.entered) model[(size_t)j] = 1;
            for (int j = 0; j < P.vars(); j++)
                if (j != v && model[(size_t)j] == STATE_OUT) others.push_back(j);
            prefill_w_blocks(P.X, P.knot_ptrs.data(), P.cats.data(), P.types.data(), v, others);
            model[(size_t)v] = 0;
            for (size_t k = 0; k < others.size(); k += c.step) {
                const int j = others[k];
                std::vector<int> states = model;
                states[(size_t)j] = STATE_TRYING;
                P.play(states);
                ASSERT_TRUE(cached_fill(P, -1));
                const Tables cached = taken(P);
                plain_fill(P, -1);
                ASSERT_TRUE(same_bits(cached.W, taken(P).W)) << j;
            }
        }
    }
    EXPECT_EQ(rdouble::output(), "");
}

// Where the cached fills cannot give the plain fill's bits they decline,
// and W declines before writing to it, so a plain fill after it starts from
// what W held.
TEST_F(TableCacheTest, DeclinesWhereItCannotMatch)
{
    struct Case {
        const char *what;
        int p;
        bool margins_decline, w_declines;
        std::function<void(Problem &)> set_up;
    };
    const std::vector<Case> cases = {
        {"cache closed", -1, true, true, [](Problem &) { close_table_cache(); }},
        {"traced level", -1, true, true, [](Problem &) { verbose = 5; }},
        {"starts only", PERMUTE_STARTS_ONLY, true, false, [](Problem &) {}},
        {"W not zero", -1, false, true, [](Problem &) { w->data[1] = 1.0; }},
        {"W holds -0.0", -1, false, true, [](Problem &) { w->data[0] = -0.0; }},
        {"starts that overlap", 1, true, true, [](Problem &P) { P.starts = {0, 2, 0, 0, 0}; }},
        {"no class counts", -1, true, false, [](Problem &P) { P.counts.clear(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_table_cache();
        Problem P = five_variables();
        P.states = {0, -1, -2, -2, -2};
        P.install();
        plain_fill(P, -1);
        zero_matrix(w);
        c.set_up(P);
        const std::vector<double> w_before = contents(w);
        int *counts = P.counts.empty() ? nullptr : P.counts.data();
        if (c.margins_decline) {
            EXPECT_FALSE(fill_margin_holder_from_cache(original_margin_holder, P.perm.data(), c.p, P.X,
                                                       P.cats.data(), P.knot_ptrs.data(), P.starts.data(), counts,
                                                       P.types.data()));
        }
        if (c.w_declines) {
            EXPECT_FALSE(fill_w_from_cache(P.X, P.knot_ptrs.data(), P.cats.data(), P.starts.data(),
                                           original_margin_holder, c.p, P.perm.data(), P.types.data()));
            // declined before writing: W holds what it held
            EXPECT_TRUE(same_bits(contents(w), w_before));
        }
        verbose = 0;
    }
}

// The blocks of all variables must fit in the bound; a fit beyond it runs uncached.
TEST_F(TableCacheTest, BlocksBeyondTheMemoryBoundAreNotKept)
{
    for (int cats : {10, 1900, 2100}) {
        SCOPED_TRACE(cats);
        std::vector<double> data = {0, 1, 1, 0};
        Matrix *X = make_matrix(2, 2, "Training set", STORAGE_REGULAR, ALLOC_NONE);
        X->data = data.data();
        number_of_classes = 2;
        int types = VAR_UNORDERED;
        double *no_knots = nullptr;
        EXPECT_EQ(table_cache_ready(X, &cats, &no_knots, &types), cats < 2000);
        close_table_cache();
        EXPECT_FALSE(table_cache_ready(X, &cats, &no_knots, &types));
        open_table_cache();
    }
}

// A whole fit with permutations, missing entries, folds and the final fit
// comes out the same as at the traced level, where every fill is the plain one
// (and no factor is carried from stage to stage: the scores agree to their
// last digits).
TEST_F(TableCacheTest, FitMatchesTheUncachedFit)
{
    close_table_cache();   // ord opens its own
    struct Result {
        std::vector<double> C, phi, misclass, training;
        std::vector<int> predictions;
        int k;
    };
    auto fit = [](int level) {
        rdouble::reset();
        NAG_status = 0;
        FitCall f = signal_and_noise(36, 11);
        f.training[1] = -100.0;
        f.training[4 * 5 + 2] = -250.0;
        f.training[4 * 9 + 3] = -101.0;
        f.permute = 2;
        f.permute_tail = 2;
        f.prior_code = PRIOR_FREQUENCIES;
        f.level = level;
        EXPECT_EQ(f.run(), 0);
        return Result{f.C, f.phi, f.misclass, f.training, f.predictions, f.k};
    };
    const Result cached = fit(0), plain = fit(5);
    ASSERT_EQ(cached.phi.size(), plain.phi.size());
    for (size_t i = 0; i < plain.phi.size(); i++) EXPECT_NEAR(cached.phi[i], plain.phi[i], 1e-12) << i;
    ASSERT_EQ(cached.training.size(), plain.training.size());
    for (size_t i = 0; i < plain.training.size(); i++)
        EXPECT_NEAR(cached.training[i], plain.training[i], 1e-12 * (1.0 + std::fabs(plain.training[i]))) << i;
    EXPECT_EQ(cached.C, plain.C);
    EXPECT_EQ(cached.misclass, plain.misclass);
    EXPECT_EQ(cached.predictions, plain.predictions);
    EXPECT_EQ(cached.k, plain.k);
}
