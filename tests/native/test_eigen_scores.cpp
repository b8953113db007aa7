/*
 * Runs get_a_solution on small data sets and checks the eigenvalues and vectors, the shared work
 * matrices and the printed messages. A test fills a Problem, calls install() to set up the work
 * matrices and then calls solve(), which picks the permuted or unpermuted holders. Fits share
 * state: the vectors take over U's array, so the checks use the global copies of U and W, and a
 * repeated unpermuted fit needs a fresh install(), while permuted fits can follow one another.
 * Some tests call the column adjustment or the eigen step directly.
 */
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "scoring/eigen_scores.h"
#include "scoring/ordered.h"
#include "r_double.h"
#include "scoring_problem.h"

namespace {

// One solution of P; permutation number 0 is the unpermuted fit.
int solve(Problem &P, int permutation_number, int candidate, int first_solution = 0,
          int shuffle_length = -1, int prior_code_value = PRIOR_NONE, int classification_code = 1)
{
    // A number other than 0 sends margins, values and vectors to the permuted holders, which
    // leaves the unpermuted values in place for comparison.
    const bool permuted = permutation_number != 0;
    // Counts the variables whose state is -1 or more; states {-1, 0} give 2.
    int in_play = 0;
    for (int s : P.states) in_play += s >= -1;
    // A negative shuffle_length stands for all rows. The last argument is 0 for a real solution; 1
    // asks for release only.
    return get_a_solution(permutation_number, P.perm.data(),
                          shuffle_length < 0 ? (int)P.rows.size() : shuffle_length, candidate,
                          permuted ? permuted_margin_holder : original_margin_holder, P.X, P.cats.data(),
                          P.starts.data(), P.knot_ptrs.data(), P.counts.data(),
                          permuted ? P.permuted_values : P.values, permuted ? P.permuted_vectors : P.vectors,
                          P.w_inv_m, 99.0, classification_code, P.vars(), in_play, P.e, &prior, prior_code_value, P.classes,
                          first_solution, 0, P.types.data(), 0);
}

std::vector<double> contents(const Matrix *M) { return std::vector<double>(M->data, M->data + element_count(M)); }

// Every row v of the vector matrix solves U v = lambda W v against the
// copies taken for the solve, with v'Wv = 1 and v_i'W v_j = 0.
void expect_eigen_pairs(const Matrix *values, const Matrix *vectors)
{
    const uint32_t n = values->nrow;
    // The matrix u itself can't serve here, since a successful solve leaves the vectors in its
    // array.
    const Matrix *GU = global_copy_of_u, *GW = global_copy_of_w;
    for (uint32_t j = 0; j < n; j++) {
        const double *v = vectors->data + j * n;
        if (j > 0) {
            EXPECT_LE(values->data[j - 1], values->data[j]) << "ascending";
        }
        EXPECT_GE(values->data[j], -1e-12);
        EXPECT_LE(values->data[j], 1.0 + 1e-12);
        for (uint32_t i = 0; i < n; i++) {
            double uv = 0, wv = 0;
            for (uint32_t k = 0; k < n; k++) {
                uv += GU->data[i * n + k] * v[k];
                wv += GW->data[i * n + k] * v[k];
            }
            EXPECT_NEAR(uv, values->data[j] * wv, 1e-9) << "pair " << j << " row " << i;
        }
        // Stopping at l = j covers each pair of rows once, which is enough because W is symmetric,
        // and includes the check for length 1.
        for (uint32_t l = 0; l <= j; l++) {
            const double *x = vectors->data + l * n;
            double q = 0;
            for (uint32_t a = 0; a < n; a++)
                for (uint32_t b = 0; b < n; b++) q += x[a] * GW->data[a * n + b] * v[b];
            EXPECT_NEAR(q, l == j ? 1.0 : 0.0, 1e-9) << "rows " << l << ", " << j;
        }
    }
}

Problem two_categories()
{
    // Each row holds the class and then the category. Class 0 has categories 0, 0, 0, 1 and class
    // 1 has 1, 1, 1, 0, so the class counts are (3, 1) and (1, 3) and each category totals 4.
    Problem P;
    P.cats = {2};
    P.types = {VAR_UNORDERED};
    P.states = {-1};
    P.rows = {{0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 0}};
    return P;
}

}  // namespace

// Starts each test with a small positive ridge and a cleared NAG_status. Both are globals, so a
// test that sets ridge to 0.0 relies on the next SetUp to restore it.
class EigenScoresTest : public ScoringTest {
protected:
    void SetUp() override
    {
        ScoringTest::SetUp();
        ridge = 0.01;
        NAG_status = 0;
    }
    void TearDown() override
    {
        NAG_status = 0;
        ScoringTest::TearDown();
    }
};

TEST_F(EigenScoresTest, OneCategoricalVariable)
{
    Problem P = two_categories();
    P.install();
    ASSERT_EQ(solve(P, 0, 0, 1), 1);
    EXPECT_EQ(rdouble::output(), "");
    EXPECT_EQ(P.values->nrow, 2u);
    // The ridge pulls the top eigenvalue a little below 1: 4 / 4.01 is about 0.9975.
    EXPECT_NEAR(P.values->data[1], 1.0, 1e-2);
    EXPECT_LT(P.values->data[0], P.values->data[1]);
    expect_eigen_pairs(P.values, P.vectors);
    EXPECT_EQ(P.vectors->data, u->data) << "the vectors are U's array";
    EXPECT_EQ(global_copy_of_w->data[0], 4.01) << "Global W carries the ridge";
}

TEST_F(EigenScoresTest, MixedVariables)
{
    Problem P = mixed();
    P.install();
    ASSERT_EQ(solve(P, 0, 1, 1), 1);
    EXPECT_EQ(P.values->nrow, 8u);
    expect_eigen_pairs(P.values, P.vectors);
}

// An all-numeric set gets the constant column after its hinge columns: its
// margins are the class counts, its W row the column totals (n at the
// diagonal), and the constant takes the largest eigenvalue.
TEST_F(EigenScoresTest, AllNumericSetsHoldTheConstantColumn)
{
    Problem P;
    P.cats = {1, 2};
    P.types = {VAR_NUMERIC, VAR_NUMERIC};
    P.states = {-1, 0};
    P.knot_values = {{1.0}, {0.0, 2.0}};
    P.rows = {{0, 2, 1}, {0, 3, 3}, {1, 5, 0.5}, {1, 0, 4}, {1, 1.5, 2.5}};
    P.install();
    // One knot, two knots and the constant column make 4.
    ASSERT_EQ(P.e, 4);
    ASSERT_EQ(solve(P, 0, 0, 1), 1);
    const Matrix *M = original_margin_holder;
    // A margin row has 4 entries and the constant is its last: 2 rows in class 0, 3 in class 1 and
    // 5 in total.
    EXPECT_EQ(M->data[3], 2.0);
    EXPECT_EQ(M->data[4 + 3], 3.0);
    EXPECT_EQ(M->data[8 + 3], 5.0);
    // W as filled (the low-rank solve leaves it as it is)
    for (int c = 0; c < 3; c++) EXPECT_EQ(w->data[12 + c], M->data[8 + c]) << c;
    // Row 3 of W starts at 3 * 4 = 12, so index 15 is its diagonal entry. It is still 5 without
    // the ridge, which lowers the top eigenvalue to about 5 / 5.01 = 0.998.
    EXPECT_EQ(w->data[15], 5.0);
    EXPECT_GT(P.values->data[3], 0.99);

    // With a categorical variable in play there is no constant column.
    Problem Q = mixed();
    Q.install();
    EXPECT_EQ(Q.e, current_cat_total);
}

// Every variable in play without columns (a numeric variable without
// knots): an empty problem, not an illegal call to LAPACK, which would end
// the process (here) or the call from R.
TEST_F(EigenScoresTest, NoColumnsAtAll)
{
    Problem P;
    P.cats = {0};
    P.types = {VAR_NUMERIC};
    P.states = {-1};
    P.rows = {{0, 2}, {1, 3}};
    P.install();
    ASSERT_EQ(current_cat_total, 0);
    // The solve runs in a child process, so its captured text must be tested there and the outcome
    // carried by the exit code: 7 for success, 8 for a wrong result. An exit forced by LAPACK
    // gives neither pass nor a stopped test program.
    EXPECT_EXIT(
        {
            const int result = solve(P, 0, 0, 1);
            std::exit(result == 1 && rdouble::output().empty() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(EigenScoresTest, RidgeMustBePositive)
{
    // NaN is in the list because ordering comparisons with it are false, so a test for ridge <= 0
    // alone would let it through.
    for (double r : {0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(r);
        rdouble::take_output();
        Problem P = two_categories();
        P.install();
        // 42 marks the values as untouched: the refusal must come before anything is written to
        // them.
        P.values->data[0] = P.values->data[1] = 42.0;
        ridge = r;
        EXPECT_EQ(solve(P, 0, 0, 1), 0);
        EXPECT_EQ(rdouble::output(), "Sorry; ridge currently required to be != 0!\n"
                                     "Panic! do_eigen_result was -1\n");
        EXPECT_EQ(contents(P.values), (std::vector<double>{42.0, 42.0}));
        EXPECT_EQ(contents(global_copy_of_w), (std::vector<double>{4, 0, 0, 4})) << "no ridge";
        EXPECT_NE(P.vectors->data, u->data);
    }
}

TEST_F(EigenScoresTest, SolverFailureKeepsTheVectorsOwnArray)
{
    Problem P = two_categories();
    P.install();
    u->data[0] = u->data[3] = 1.0;
    w->data[0] = w->data[3] = -1.0;   // W + ridge I is not positive definite
    double *own = P.vectors->data;
    // Adding 0.5 still leaves -0.5 on the diagonal, so the factorization stops and a positive
    // LAPACK status comes back.
    const int status = do_the_eigen_thing(P.values, P.vectors, 0.5, nullptr, nullptr);
    EXPECT_GT(status, 0);
    // The vectors take over U's array only after success; here they must still point at their own
    // memory.
    EXPECT_EQ(P.vectors->data, own);
    const std::string out = rdouble::output();
    EXPECT_NE(out.find("Global U"), std::string::npos) << out;
    EXPECT_NE(out.find("Global W"), std::string::npos) << out;
    EXPECT_LT(out.find("Global U"), out.find("Global W"));
}

TEST_F(EigenScoresTest, StatusOfTheOrderedStepIsReported)
{
    Problem P = two_categories();
    P.install();
    NAG_status = 1;
    EXPECT_EQ(solve(P, 0, 0, 1), 1);
    EXPECT_EQ(rdouble::output(), "Eigen NAG status is 1\n");
}

// A permuted fit clears U and W, so it equals an unpermuted fit of data in
// which only the candidate's column has been moved; the unpermuted vector
// matrix, sharing U's array, shows the permuted vectors afterwards.
TEST_F(EigenScoresTest, PermutedFitIsIndependentOfThePreviousFit)
{
    Problem P = mixed();
    P.install();
    ASSERT_EQ(solve(P, 0, 2, 1), 1);
    const std::vector<double> unpermuted = contents(P.values);
    for (int j = 1; j <= 2; j++) {
        SCOPED_TRACE(j);
        ASSERT_EQ(solve(P, j, 2), 1);
        EXPECT_EQ(contents(P.values), unpermuted);
        EXPECT_EQ(P.vectors->data, P.permuted_vectors->data);
        const std::vector<double> permuted = contents(P.permuted_values);
        const std::vector<int> perm = P.perm;
        // Guards the comparison below: with an unchanged row order it would pass without testing a
        // shuffle.
        EXPECT_NE(perm, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

        Problem Q = mixed();
        // Column 0 is the class, so candidate 2 sits in column 3. Row i takes the value of row
        // perm[i], which is how the permuted fit pairs them.
        for (size_t i = 0; i < Q.rows.size(); i++) Q.rows[i][3] = P.rows[(size_t)perm[i]][3];
        Q.install();
        ASSERT_EQ(solve(Q, 0, -1, 1), 1);
        const std::vector<double> expected = contents(Q.values);
        for (size_t k = 0; k < expected.size(); k++) EXPECT_NEAR(permuted[k], expected[k], 1e-10) << k;

        P.install();   // back to P's own work matrices, its permutation kept
        P.perm = perm;
        // first_solution stays 0, since 1 would put the permutation back into row order and the
        // next shuffle would no longer build on this one.
        ASSERT_EQ(solve(P, 0, 2), 1);
    }
}

// Within a set, solutions take no memory of their own.
TEST_F(EigenScoresTest, RefitsAllocateNothing)
{
    Problem P = mixed();
    P.install();
    ASSERT_EQ(solve(P, 0, 2, 1), 1);
    // Counted after the first solution, so memory taken by install() and that first fit is not
    // charged to the permutations.
    const long before = rdouble::allocation_calls();
    for (int j = 1; j <= 5; j++) ASSERT_EQ(solve(P, j, 2), 1);
    EXPECT_EQ(rdouble::allocation_calls(), before);
}

TEST_F(EigenScoresTest, RowPermutationResetAndShuffleLength)
{
    Problem P = mixed();
    P.install();
    P.perm = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(solve(P, 0, 2, 0), 1);
    EXPECT_EQ(P.perm, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0})) << "only a first solution resets";
    P.install();   // an unpermuted fit needs fresh work matrices
    P.perm = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(solve(P, 0, 2, 1), 1);
    EXPECT_EQ(P.perm, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int j = 1; j <= 10; j++) {
        ASSERT_EQ(solve(P, j, 2, 0, 6), 1);
        EXPECT_EQ(std::vector<int>(P.perm.begin() + 6, P.perm.end()), (std::vector<int>{6, 7, 8, 9}));
    }
    // Shuffling 6 entries takes 5 draws, as the last place has no choice left. The unpermuted fits
    // above draw nothing.
    EXPECT_EQ(rdouble::uniform_draws(), 10 * 5);
}

TEST_F(EigenScoresTest, ReleaseOnlyDoesNothing)
{
    // With the last argument 1 the call returns 0 before it needs the null pointers, so no Problem
    // has to be installed.
    EXPECT_EQ(get_a_solution(0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 0.0, 1, 0, 0, 0, nullptr, 0, 0, 0, 0, nullptr, 1),
              0);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(EigenScoresTest, PriorCodes)
{
    struct Case {
        int code, classes, rows_per_class[4];
        std::vector<double> expected;   // priordata afterwards, also the diagonal unless untouched
    };
    // Frequencies give 30 / 40 = 0.75 and 10 / 40 = 0.25, and equal priors 1 / 4. The other two
    // codes leave priordata as supplied, but only PRIOR_GIVEN copies it to the diagonal.
    const Case cases[] = {
        {PRIOR_FREQUENCIES, 2, {30, 10}, {0.75, 0.25}},
        {PRIOR_EQUAL, 4, {5, 10, 15, 10}, {0.25, 0.25, 0.25, 0.25}},
        {PRIOR_GIVEN, 2, {30, 10}, {0.1, 0.9}},
        {PRIOR_NONE, 2, {30, 10}, {0.1, 0.9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Problem P;
        P.classes = c.classes;
        P.cats = {2};
        P.types = {VAR_UNORDERED};
        P.states = {-1};
        for (int k = 0; k < c.classes; k++)
            for (int r = 0; r < c.rows_per_class[k]; r++) P.rows.push_back({(double)k, (double)(r % 2)});
        P.install();
        std::vector<double> data{0.1, 0.9, 0.5, 0.5};
        data.resize((size_t)c.classes);
        priordata = data.data();
        prior = make_matrix((uint32_t)c.classes, (uint32_t)c.classes, "Priors", STORAGE_REGULAR, ALLOC_ZERO);
        ASSERT_EQ(solve(P, 0, 0, 1, -1, c.code), 1);
        EXPECT_EQ(data, c.expected);
        for (int k = 0; k < c.classes; k++)
            for (int l = 0; l < c.classes; l++)
                EXPECT_EQ(prior->data[k * c.classes + l], k == l && c.code != PRIOR_NONE ? c.expected[(size_t)k] : 0.0);
    }
}

TEST_F(EigenScoresTest, AdjustColumn)
{
    int starts[] = {0, 3};
    cum_cats_this_subset = starts;
    std::vector<double> data{0, 2, 4.0, 0, 0, 2.0, 1, 1, 0.5, 1, 0, 3.0};
    Matrix *X = make_matrix(4, 3, "Training set", STORAGE_REGULAR, ALLOC_NONE);
    // X gets no memory of its own and works on the vector, so adjusted columns show up in data.
    X->data = data.data();
    Matrix *scores = make_matrix(1, 5, "Scores", STORAGE_REGULAR, ALLOC_DATA);
    const double s[] = {0.5, -1.2, 0.7, 9.0, 9.0};
    for (int k = 0; k < 5; k++) scores->data[k] = s[k];
    std::vector<double> knot_values{1.0, 3.0};
    double *knot_ptrs[] = {nullptr, knot_values.data()};

    EXPECT_EQ(adjust_column(0, X, VAR_UNORDERED, knot_ptrs, 0, scores), 1);
    EXPECT_EQ(adjust_column(1, X, VAR_NUMERIC, knot_ptrs, 2, scores), 1);
    // A category is replaced by its score, so 2 gives 0.7. A numeric value becomes the sum of its
    // excesses over the knots: 4 gives (4 - 1) + (4 - 3) = 4 and 3 gives 2. The 9.0 scores play no
    // part.
    EXPECT_EQ(data, (std::vector<double>{0, 0.7, 4, 0, 0.5, 1, 1, -1.2, 0, 1, 0.5, 2}))
        << "a difference of exactly 0 ends the walk";
    EXPECT_EQ(rdouble::output(), "");

    verbose = 2;
    data[2] = 4.0;
    data[5] = 0.0;
    X->nrow = 1;
    adjust_column(1, X, VAR_NUMERIC, knot_ptrs, 2, scores);
    EXPECT_EQ(rdouble::output(), "Obs 0: # 4.000000 - knot (0) 3.000000  makes temp 3.000000\n"
                                 "Obs 0: # 4.000000 - knot (1) 1.000000  makes temp 4.000000\n");
    data[5] = 7.0;
    X->nrow = 2;
    adjust_column(1, X, VAR_NUMERIC, knot_ptrs, 0, scores);
    EXPECT_EQ(data[5], 0.0) << "no knots";
}

// Any other classification hands the solution to the discriminant scaling,
// whose failure still counts as a solution.
TEST_F(EigenScoresTest, DiscriminantRoute)
{
    std::vector<double> data{0.5, 0.5};
    priordata = data.data();
    prior = make_matrix(2, 2, "Priors", STORAGE_REGULAR, ALLOC_ZERO);

    Problem P = two_categories();
    P.install({}, 2);
    ASSERT_EQ(P.values->nrow, 2u);
    ASSERT_EQ(solve(P, 0, 0, 1, -1, PRIOR_EQUAL, 2), 1);
    EXPECT_EQ(rdouble::take_output(), "About to call dsyev! This is exciting!\n"
                                      "We're back from dsyev! Was that so hard?\n");
    // S = [[20, 12], [12, 20]] / (8 * 4.01): class sums (3, 1), (1, 3), counts 4 + ridge, priors 1/2
    EXPECT_NEAR(P.values->data[0], 8.0 / 32.08, 1e-12);
    // A matrix ((a, b), (b, a)) has eigenvalues a - b and a + b, here 20 - 12 = 8 and 20 + 12 =
    // 32.
    EXPECT_NEAR(P.values->data[1], 32.0 / 32.08, 1e-12);

    Problem Q = two_categories();
    for (auto &r : Q.rows) r[1] = 0;   // category 1 empty: nothing to invert without a ridge
    Q.install({}, 2);
    // This route does not refuse a ridge of 0 at the start; it goes on to the inversion, where the
    // empty category's total is 0.
    ridge = 0.0;
    // The marker survives because the scaling stops before it writes eigenvalues. A return of 1 is
    // therefore no proof on this route that the values are new.
    Q.values->data[0] = 42.0;
    EXPECT_EQ(solve(Q, 0, 0, 1, -1, PRIOR_EQUAL, 2), 1);
    EXPECT_NE(rdouble::output().find("Invert failed with"), std::string::npos) << rdouble::output();
    EXPECT_EQ(Q.values->data[0], 42.0);
}
