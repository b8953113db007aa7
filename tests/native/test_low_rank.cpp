#include <cmath>
#include <string>
#include <vector>

#include <R_ext/Lapack.h>

#include "state/fit_state.h"
#include "matrix/copy.h"
#include "scoring/eigen_scores.h"
#include "scoring/low_rank.h"
#include "matrix_values.h"
#include "r_double.h"
#include "scoring_problem.h"

namespace {

// The dense solution of P's current set: U formed, dsygv on U and W + ridge I.
struct Dense {
    std::vector<double> values, vectors, U, B;   // B = W + ridge I, as the solve saw it
};

Dense dense_of(Problem &P)
{
    P.fill();
    if (constant_columns(P.types.data()) == 1) append_constant_column(original_margin_holder, w, u, P.counts.data());
    Dense d;
    d.U.assign(u->data, u->data + element_count(u));
    Matrix *values = zeroed(u->nrow, 1), *vectors = zeroed(u->nrow, u->nrow);
    EXPECT_EQ(do_the_eigen_thing(values, vectors, ridge, nullptr, nullptr), 0);
    d.B.assign(global_copy_of_w->data, global_copy_of_w->data + element_count(global_copy_of_w));
    d.values.assign(values->data, values->data + values->nrow);
    d.vectors.assign(vectors->data, vectors->data + element_count(vectors));
    return d;
}

int solve(Problem &P, int candidate, int permutation_number = 0)
{
    int in_play = 0;
    for (int s : P.states) in_play += s >= -1;
    const bool permuted = permutation_number != 0;
    return get_a_solution(permutation_number, P.perm.data(), (int)P.rows.size(), candidate,
                          permuted ? permuted_margin_holder : original_margin_holder, P.X, P.cats.data(),
                          P.starts.data(), P.knot_ptrs.data(), P.counts.data(),
                          permuted ? P.permuted_values : P.values, permuted ? P.permuted_vectors : P.vectors,
                          P.w_inv_m, ridge, 1, P.vars(), in_play, P.e, nullptr, PRIOR_NONE, P.classes, 0, 0,
                          P.types.data(), 0);
}

// The low-rank pairs of P against the dense ones: the same eigenvalues (the
// e - C exactly 0), the same eigenvectors up to their sign, B-orthonormal.
void expect_as_dense(Problem P, const char *what)
{
    SCOPED_TRACE(what);
    P.install();
    const Dense d = dense_of(P);
    P.install();
    ASSERT_EQ(solve(P, -1), 1) << rdouble::output();
    const int e = (int)P.values->nrow, C = P.classes;
    ASSERT_LT(C, e);
    for (int j = 0; j < e; j++) {
        if (j < e - C) {
            EXPECT_EQ(P.values->data[j], 0.0) << j;
            EXPECT_NEAR(d.values[(size_t)j], 0.0, 1e-12) << j;
            continue;
        }
        EXPECT_NEAR(P.values->data[j], d.values[(size_t)j], 1e-12 * std::fabs(d.values[(size_t)j]) + 1e-15) << j;
        const double *v = P.vectors->data + (size_t)j * e, *ref = d.vectors.data() + (size_t)j * e;
        double dot = 0.0, norm = 0.0;
        for (int i = 0; i < e; i++) dot += v[i] * ref[i], norm += ref[i] * ref[i];
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (int i = 0; i < e; i++) EXPECT_NEAR(v[i], sign * ref[i], 1e-9 * std::sqrt(norm)) << j << ", " << i;
    }
    for (int a = e - C; a < e; a++)
        for (int b = e - C; b <= a; b++) {
            const double *x = P.vectors->data + (size_t)a * e, *y = P.vectors->data + (size_t)b * e;
            double q = 0.0;
            for (int i = 0; i < e; i++)
                for (int k = 0; k < e; k++) q += x[i] * d.B[(size_t)i * e + k] * y[k];
            EXPECT_NEAR(q, a == b ? 1.0 : 0.0, 1e-9) << a << ", " << b;
        }
}

Problem categorical()
{
    Problem P;
    P.cats = {3, 4};
    P.types = {VAR_UNORDERED, VAR_UNORDERED};
    P.states = {0, -1};
    P.knot_values = {{}, {}};
    P.rows = {{0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 2, 3}, {1, 1, 1}, {1, 2, 3}, {1, 2, 2}, {1, 0, 0}, {0, 1, 3}};
    return P;
}

Problem numeric()
{
    Problem P;
    P.cats = {2, 3};
    P.types = {VAR_NUMERIC, VAR_NUMERIC};
    P.states = {0, -1};
    P.knot_values = {{0.0, 2.0}, {-1.0, 0.0, 1.5}};
    P.rows = {{0, 1.0, -0.5}, {0, 2.5, 0.3}, {0, 0.4, 2.0}, {1, 3.1, 1.2}, {1, 2.2, -0.8}, {1, 4.0, 0.9},
              {0, 0.1, 1.7}, {1, 3.3, 2.4}};
    return P;
}

// The mixed problem with its ordered variable unordered: three classes.
Problem unordered_and_numeric()
{
    Problem P = mixed();
    P.types[2] = VAR_UNORDERED;
    return P;
}

class LowRankTest : public ScoringTest {
protected:
    void SetUp() override
    {
        ScoringTest::SetUp();
        ridge = 0.01;
    }
};

}  // namespace

TEST_F(LowRankTest, PairsAreThoseOfTheDenseSolution)
{
    expect_as_dense(categorical(), "categorical");
    expect_as_dense(numeric(), "numeric with knots and the constant");
    expect_as_dense(unordered_and_numeric(), "unordered and numeric, three classes");
    Problem zero = categorical();
    for (auto &r : zero.rows) r[2] = 0;   // the candidate is constant: it adds nothing
    expect_as_dense(zero, "a candidate that adds nothing");
    Problem single = categorical();
    single.states = {0, -2};
    expect_as_dense(single, "one categorical variable: W diagonal");
}

// One categorical variable's W + ridge I is diagonal: its factor is dpotrf's
// to the bit, and one that is not positive definite fails where dpotrf does.
TEST_F(LowRankTest, DiagonalFactorIsDpotrfs)
{
    Problem P = categorical();
    P.states = {0, -2};
    P.install();
    P.fill();
    const int e = (int)w->nrow;
    for (double r : {0.01, -1.5, -4.0}) {
        SCOPED_TRACE(r);
        std::vector<double> A((size_t)e * e);
        for (int j = 0; j < e; j++)
            for (int i = 0; i < e; i++) A[(size_t)j * e + i] = w->data[(size_t)i * e + j] + (i == j ? r : 0.0);
        int info = 0;
        F77_CALL(dpotrf)("U", &e, A.data(), &e, &info FCONE);
        LowRankScratch s;
        ASSERT_EQ(factor_solution(w, r, -1, P.starts.data(), P.cats.data(), false, false, s), info);
        if (info != 0) continue;
        for (int j = 0; j < e; j++)
            for (int i = 0; i <= j; i++) EXPECT_EQ(s.R22[(size_t)j * e + i], A[(size_t)j * e + i]) << i << ", " << j;
    }
}

// A candidate's solution extends the model's factor; its eigenvalues are
// those of a solution that factors everything, and a permuted refit of the
// candidate keeps using the model's factor.
TEST_F(LowRankTest, CandidatesExtendTheModelsFactor)
{
    Problem P = unordered_and_numeric();
    P.states = {0, -2, 1};
    P.install();
    ASSERT_EQ(solve(P, -1), 1);   // the model, whose factor is kept
    for (int candidate : {1}) {
        P.states = {0, -1, 1};
        P.play(P.states);
        ASSERT_EQ(solve(P, candidate), 1);
        const std::vector<double> extended(P.values->data, P.values->data + P.values->nrow);
        Problem Q = unordered_and_numeric();
        Q.install();
        const Dense d = dense_of(Q);
        for (size_t j = 0; j < extended.size(); j++)
            EXPECT_NEAR(extended[j], d.values[j], 1e-12 + 1e-12 * std::fabs(d.values[j])) << j;
    }
    // back to P's arrays; a permuted refit extends the model's factor too
    P.play(P.states);
    ASSERT_EQ(solve(P, 1), 1);
    ASSERT_EQ(solve(P, 1, 1), 1);
    EXPECT_GE(P.permuted_values->data[P.permuted_values->nrow - 2], 0.0);
}

// Where the low rank does not apply the dense solution runs: a class absent
// from the rows used, or as many classes as columns.
TEST_F(LowRankTest, DenseWhereTheLowRankDoesNotApply)
{
    int counts[3] = {4, 0, 5};
    EXPECT_FALSE(low_rank_applies(3, 8, counts));
    counts[1] = 2;
    EXPECT_TRUE(low_rank_applies(3, 8, counts));
    EXPECT_FALSE(low_rank_applies(3, 3, counts));
    EXPECT_FALSE(low_rank_applies(1, 3, counts));

    Problem P = categorical();
    P.rows[4][0] = P.rows[5][0] = 0;
    P.install({6, 9});   // class 1 is left with no row
    ASSERT_EQ(solve(P, -1), 1);
    EXPECT_NE(rdouble::output().find("Number in class 1 is 0! Abort!\n"), std::string::npos);
    EXPECT_EQ(P.vectors->data, u->data) << "the dense solver's vectors";
}
