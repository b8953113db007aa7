/*
 * Checks the entry factor, which is carried from one entered variable to the next, against
 * solutions computed the usual way. A selection is replayed stage by stage: every candidate is
 * first solved by the usual routine, then scored from the factor, and then one variable enters.
 * With classification code 1 the whole model is compared with a dense eigen solution too. The
 * steps share global state (ridge, classification, the work matrices, the table cache and the
 * factor itself), so the cache must be opened and made ready before the factor is used, and both
 * are let go at the end.
 */
#include <cmath>
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "scoring/cached_tables.h"
#include "scoring/eigen_scores.h"
#include "scoring/entry_factor.h"
#include "scoring/margins.h"
#include "scoring/table_cache.h"
#include "matrix_values.h"
#include "r_double.h"
#include "scoring_problem.h"

namespace {

// A solution of P's variables in play the usual way (candidate -1: the model).
int usual_solution(Problem &P, int candidate, int classification_code)
{
    // Counts the variables of the model and the one being tried: states {0, -2, -1, -2} give 2,
    // since -2 is out.
    int in_play = 0;
    for (int s : P.states) in_play += s >= -1;
    return get_a_solution(0, P.perm.data(), (int)P.rows.size(), candidate, original_margin_holder, P.X,
                          P.cats.data(), P.starts.data(), P.knot_ptrs.data(), P.counts.data(), P.values,
                          P.vectors, P.w_inv_m, ridge, classification_code, P.vars(), in_play, P.e, nullptr,
                          PRIOR_NONE, P.classes, 0, 0, P.types.data(), 0);
}

// The candidate score of the selection: the second-largest eigenvalue, or
// with the discriminant scaling the sum of all but the largest.
double score_of(const Matrix *values, int classification_code)
{
    // The values are read as ascending, so the largest sits at R - 1 and R must be at least 2 for
    // code 1. Values {0, 0.25, 0.5, 1} score 0.5 with code 1 and 0.75 otherwise.
    const int R = (int)values->nrow;
    if (classification_code == 1) return values->data[R - 2];
    double sum = 0.0;
    for (int j = 0; j < R; j++) sum += values->data[j];
    return sum - values->data[R - 1];
}

void expect_close(double got, double want, const std::string &what)
{
    // The absolute part keeps a wanted value of 0 testable; for 0.5 the tolerance is 5.01e-12. A
    // NaN on either side fails.
    EXPECT_NEAR(got, want, 1e-11 * std::fabs(want) + 1e-14) << what;
}

// The model's pairs from the factor against those of the dense solution:
// the same eigenvalues, the same eigenvectors up to their sign.
void expect_model_as_dense(Problem &P, const std::string &what)
{
    ASSERT_TRUE(entry_factor_model_solution(P.cats.data(), P.starts.data(), P.types.data(), P.values, P.vectors))
        << what;
    const int e = P.e, C = P.classes;
    // Copied before the dense solution is set up, so the comparison does not depend on what P's
    // matrices hold afterwards.
    const std::vector<double> values = contents(P.values), vectors = contents(P.vectors);
    P.fill();
    // The dense problem needs the same columns as the factor's model, so the constant column is
    // added whenever the types in play still carry one.
    if (constant_columns(P.types.data()) == 1) append_constant_column(original_margin_holder, w, u, P.counts.data());
    Matrix *dense_values = zeroed((uint32_t)e, 1), *dense_vectors = zeroed((uint32_t)e, (uint32_t)e);
    ASSERT_EQ(do_the_eigen_thing(dense_values, dense_vectors, ridge, nullptr, nullptr), 0);
    // At most C eigenvalues can differ from zero, and the factor's solution must write the rest as
    // exact zeros, hence EXPECT_EQ. With e = 7 and C = 3, values 0 to 3 are zero and 4 to 6 are
    // compared. Vectors of the zero values are not compared.
    for (int j = 0; j < e - C; j++) EXPECT_EQ(values[(size_t)j], 0.0) << what << ", " << j;
    for (int j = e - C; j < e; j++) {
        expect_close(values[(size_t)j], dense_values->data[j], what + ", eigenvalue " + std::to_string(j));
        const double *v = vectors.data() + (size_t)j * e, *ref = dense_vectors->data + (size_t)j * e;
        double dot = 0.0, norm = 0.0;
        for (int i = 0; i < e; i++) dot += v[i] * ref[i], norm += ref[i] * ref[i];
        // An eigenvector is fixed only up to its sign, so the dot product decides which way the
        // dense one is turned before the elements are compared.
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (int i = 0; i < e; i++)
            EXPECT_NEAR(v[i], sign * ref[i], 1e-9 * std::sqrt(norm)) << what << ", vector " << j << ", " << i;
    }
}

// Runs the stages of a selection on P that enter `order` one by one: at every
// stage each candidate's score from the carried factor against its usual
// solution, and (neighbour scoring) the model's solution against the dense one.
void expect_stages_as_usual(Problem P, const std::vector<int> &order, int classification_code, const char *what)
{
    // P is this function's own copy, so states changed here do not reach the caller.
    SCOPED_TRACE(what);
    classification = classification_code;
    P.install({}, classification_code);
    open_table_cache();
    ASSERT_TRUE(table_cache_ready(P.X, P.cats.data(), P.knot_ptrs.data(), P.types.data()));
    forget_entry_factor();
    // One round more than there are entries: the last scores the candidates left beside the full
    // model and enters nothing. Order {1, 0} takes three rounds.
    for (size_t stage = 0; stage <= order.size(); stage++) {
        // NaN marks variables that are no candidates, so comparing with one by mistake would fail.
        std::vector<double> usual((size_t)P.vars(), NAN);
        for (int j = 0; j < P.vars(); j++) {
            if (P.states[(size_t)j] != STATE_OUT) continue;
            std::vector<int> trying = P.states;
            trying[(size_t)j] = STATE_TRYING;
            P.play(trying, classification_code);
            ASSERT_EQ(usual_solution(P, j, classification_code), 1) << rdouble::output();
            usual[(size_t)j] = score_of(P.values, classification_code);
            // Put out again before the next candidate, so that only one variable is tried at a
            // time.
            P.states[(size_t)j] = STATE_OUT;
        }
        // At stage 0 nothing has entered, so there is no factor to score from. Later, the usual
        // solutions above must come first: the factor takes over the candidates' blocks they
        // computed.
        if (stage > 0) {
            ASSERT_TRUE(entry_factor_ready_for_stage(P.cats.data(), P.types.data()));
            for (int j = 0; j < P.vars(); j++) {
                if (P.states[(size_t)j] != STATE_OUT) continue;
                double score = NAN;
                const bool scored = entry_factor_score(j, P.cats.data(), P.types.data(), &score);
                const std::string at = "stage " + std::to_string(stage) + ", candidate " + std::to_string(j);
                ASSERT_TRUE(scored) << at;
                expect_close(score, usual[(size_t)j], at);
            }
        }
        if (stage == order.size()) break;
        const int b = order[stage];
        std::vector<int> entered = P.states;
        // The state of an entered variable is its place in the order of entry, counted from 0.
        entered[(size_t)b] = (int)stage;
        P.play(entered, classification_code);
        ASSERT_TRUE(enter_into_entry_factor(b, P.cats.data(), P.types.data(), ridge)) << "entering " << b;
        if (classification_code != 1) continue;
        // The low-rank solution needs fewer classes than columns; otherwise the factor must
        // decline.
        if (P.classes < P.e) {
            expect_model_as_dense(P, "model of " + std::to_string(stage + 1));
        } else {
            EXPECT_FALSE(entry_factor_model_solution(P.cats.data(), P.starts.data(), P.types.data(), P.values,
                                                     P.vectors))
                << "as many classes as columns: no low rank";
        }
    }
    // The factor is valid only for the tables it was built from. Once they are forgotten, each
    // remaining candidate must be refused, not scored from old numbers.
    forget_cached_tables();
    double score = 0.0;
    for (int j = 0; j < P.vars(); j++) {
        if (P.states[(size_t)j] != STATE_OUT) continue;
        EXPECT_FALSE(entry_factor_score(j, P.cats.data(), P.types.data(), &score)) << "tables changed";
    }
    close_table_cache();
    release_entry_factor();
}

// Numeric with knots (the constant column carried), then categorical ones
// after which it is gone; three classes.
Problem mixed_four()
{
    // Each row starts with its class, followed by one value per variable. For the numeric
    // variables cats equals the number of knots; for the unordered ones the values are category
    // numbers from 0.
    Problem P;
    P.classes = 3;
    P.cats = {3, 2, 3, 2};
    P.types = {VAR_NUMERIC, VAR_NUMERIC, VAR_UNORDERED, VAR_UNORDERED};
    P.states = {-2, -2, -2, -2};
    P.knot_values = {{1, 3, 5}, {0.2, 0.6}, {}, {}};
    P.rows = {{0, 4.0, 0.3, 1, 0}, {0, 0.5, 0.15, 0, 1}, {1, 3.0, 1.0, 2, 1}, {1, 6.0, 0.95, 1, 0},
              {2, 5.0, 0.0, 0, 0}, {2, 2.5, 0.7, 2, 1},  {0, 1.0, 0.41, 0, 1}, {1, 7.5, 0.2, 1, 1},
              {2, 3.2, 0.88, 2, 0}, {0, 0.0, 0.5, 1, 0}, {1, 2.0, 0.6, 0, 1},  {2, 4.4, 0.05, 2, 0}};
    return P;
}

Problem numeric_only()
{
    Problem P = mixed_four();
    P.classes = 2;
    // Class 2 is folded into class 0, leaving classes 0 and 1. With the cut to four entries below,
    // row {2, 5.0, 0.0, 0, 0} becomes {0, 5.0, 0.0, 0}, and the former categories of the third
    // variable are read as plain numbers.
    for (auto &r : P.rows) r[0] = r[0] == 2 ? 0 : r[0];
    P.cats = {3, 2, 1};
    P.types = {VAR_NUMERIC, VAR_NUMERIC, VAR_NUMERIC};
    P.states = {-2, -2, -2};
    P.knot_values = {{1, 3, 5}, {0.2, 0.6}, {0.0}};
    for (auto &r : P.rows) r.resize(4);
    return P;
}

class EntryFactorTest : public ScoringTest {
protected:
    void SetUp() override
    {
        ScoringTest::SetUp();
        ridge = 0.01;
    }
    void TearDown() override
    {
        // Restored here because a failed ASSERT leaves a helper early, with classification still
        // at 2 and the cache and factor still open.
        classification = 1;
        close_table_cache();
        release_entry_factor();
        ScoringTest::TearDown();
    }
};

}  // namespace

TEST_F(EntryFactorTest, CarriedScoresAreThoseOfTheUsualSolutions)
{
    // Every order leaves at least one variable out, so the last round and the check after the
    // tables are forgotten both have a candidate.
    expect_stages_as_usual(numeric_only(), {1, 0}, 1, "numeric, with the constant column");
    expect_stages_as_usual(mixed_four(), {0, 2, 1}, 1, "numeric first, then categorical, three classes");
    expect_stages_as_usual(mixed_four(), {3, 0, 2}, 1, "categorical first");
    expect_stages_as_usual(numeric_only(), {2, 0}, 2, "discriminant scaling, numeric");
    expect_stages_as_usual(mixed_four(), {1, 3}, 2, "discriminant scaling, categorical candidates by its diagonal treatment");
    expect_stages_as_usual(mixed_four(), {2, 0, 3}, 2, "discriminant scaling, a categorical model");
}

// The factor holds one model: a variable that enters out of its order, or
// an ordered one, is refused, an ordered candidate is not scored, and the
// usual solutions serve.
TEST_F(EntryFactorTest, RefusesWhatItDoesNotHold)
{
    Problem P = mixed_four();
    P.install();
    open_table_cache();
    ASSERT_TRUE(table_cache_ready(P.X, P.cats.data(), P.knot_ptrs.data(), P.types.data()));
    forget_entry_factor();
    P.play({-1, -2, -2, -2});
    ASSERT_EQ(usual_solution(P, 0, 1), 1);
    P.play({0, -2, -2, -2});
    ASSERT_TRUE(enter_into_entry_factor(0, P.cats.data(), P.types.data(), ridge));
    // variable 1 enters before the candidates were carried by variable 0
    P.play({0, 1, -2, -2});
    EXPECT_FALSE(enter_into_entry_factor(1, P.cats.data(), P.types.data(), ridge));
    double score;
    // The refused entry also drops the factor, so even a candidate it could otherwise score is
    // turned down.
    EXPECT_FALSE(entry_factor_score(2, P.cats.data(), P.types.data(), &score)) << "forgotten";

    Problem Q = mixed();   // its third variable is ordered
    Q.states = {-2, -2, -2};
    Q.install();
    forget_cached_tables();
    ASSERT_TRUE(table_cache_ready(Q.X, Q.cats.data(), Q.knot_ptrs.data(), Q.types.data()));
    Q.play({-1, -2, -2});
    ASSERT_EQ(usual_solution(Q, 0, 1), 1);
    Q.play({0, -2, -2});
    ASSERT_TRUE(enter_into_entry_factor(0, Q.cats.data(), Q.types.data(), ridge)) << "the ordered one is not in play";
    // Both candidates are solved beside variable 0, which carries their blocks forward as the next
    // stage requires.
    for (int j : {1, 2}) {
        Q.play({0, j == 1 ? -1 : -2, j == 2 ? -1 : -2});
        ASSERT_EQ(usual_solution(Q, j, 1), 1);
    }
    Q.play({0, -2, -2});
    ASSERT_TRUE(entry_factor_ready_for_stage(Q.cats.data(), Q.types.data()));
    // Refusal is per candidate: the ordered variable 2 does not stop variable 1 from being scored.
    EXPECT_TRUE(entry_factor_score(1, Q.cats.data(), Q.types.data(), &score));
    EXPECT_FALSE(entry_factor_score(2, Q.cats.data(), Q.types.data(), &score)) << "an ordered candidate";
    Q.play({0, -2, 1});
    EXPECT_FALSE(enter_into_entry_factor(2, Q.cats.data(), Q.types.data(), ridge)) << "an ordered variable enters";
}

// A model wider than the back-substitution's band of columns (and of its
// rows above a band): 56 numeric variables of 3 knots, entered one by one,
// its solution from the factor as the dense one.
TEST_F(EntryFactorTest, WideModelAsDense)
{
    Problem P;
    const int p = 56, n = 240;
    P.cats.assign(p, 3);
    P.types.assign(p, VAR_NUMERIC);
    P.states.assign(p, STATE_OUT);
    P.knot_values.assign(p, {0.25, 0.5, 0.75});
    unsigned state = 7;
    // A fixed sequence in [0, 1) that relies on unsigned wrap-around at 32 bits. From state 7 the
    // first draw is 3429651764 / 4294967296, about 0.7985.
    const auto uniform = [&] { return (state = state * 1103515245u + 12345u) / 4294967296.0; };
    for (int i = 0; i < n; i++) {
        std::vector<double> r{(double)(i % 2)};
        // Only the first four variables tell the two classes apart, by a shift of 0.3 in class 1.
        // The cap keeps values below 1: a draw of 0.85 would become 1.15 and is cut to 0.999.
        for (int v = 0; v < p; v++) r.push_back(std::fmin(0.999, uniform() + (v < 4 ? 0.3 * (i % 2) : 0.0)));
        P.rows.push_back(r);
    }
    P.install();
    open_table_cache();
    ASSERT_TRUE(table_cache_ready(P.X, P.cats.data(), P.knot_ptrs.data(), P.types.data()));
    forget_entry_factor();
    for (int b = 0; b < p; b++) {
        if (b > 0) ASSERT_TRUE(entry_factor_ready_for_stage(P.cats.data(), P.types.data())) << b;
        // Copied before the trials below, so no trial state gets into the model that enters.
        std::vector<int> entered = P.states;
        for (int j = 0; b == 0 && j < p; j++) {   // each variable's own block from its solution
            std::vector<int> trying = P.states;
            trying[(size_t)j] = STATE_TRYING;
            P.play(trying);
            ASSERT_EQ(usual_solution(P, j, 1), 1);
        }
        entered[(size_t)b] = b;
        P.play(entered);
        ASSERT_TRUE(enter_into_entry_factor(b, P.cats.data(), P.types.data(), ridge)) << "entering " << b;
        std::vector<int> candidates;
        for (int j = b + 1; j < p; j++) candidates.push_back(j);
        // Stands in for the trial solutions after the first stage: it fills the blocks between
        // variable b and the later candidates, which the next round's readiness check needs. After
        // the last entry the list is empty.
        prefill_w_blocks(P.X, P.knot_ptrs.data(), P.cats.data(), P.types.data(), b, candidates);
    }
    // Guards the purpose of the test: 56 variables of 3 give 168, and a narrower model would not
    // reach past the band.
    ASSERT_GT(P.e, 160);
    expect_model_as_dense(P, "56 variables");
}
