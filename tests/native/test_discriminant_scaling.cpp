#include <cmath>
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "matrix_values.h"
#include "r_double.h"
#include "scoring/discriminant_scaling.h"
#include "scoring/work_matrices.h"

namespace {

const char *const kDsyevLines = "About to call dsyev! This is exciting!\nWe're back from dsyev! Was that so hard?\n";

// Fit state of a small discriminant fit with two classes; the test fills W
// and the margin holder as the margin step would.
class DiscriminantScalingTest : public RTest {
protected:
    int in_model[4] = {0, STATE_TRYING, STATE_OUT, STATE_OUT};
    int starts[4] = {0, 0, 0, 0};
    int types[4] = {VAR_UNORDERED, VAR_UNORDERED, VAR_NUMERIC, VAR_UNORDERED};
    Matrix *eigenvalues = nullptr;
    Matrix *eigenvecs = nullptr;
    Matrix *w_inv_m = nullptr;

    void SetUp() override
    {
        RTest::SetUp();
        number_of_classes = 2;
        ridge = 0.0;
        train_n_effective = 6;
        am_i_in = in_model;
        cum_cats_this_subset = starts;
        eigenvalues = zeroed(2, 1);
        eigenvecs = zeroed(2, 2);
        w_inv_m = zeroed(2, 2);
    }

    // M is classes+1 by e, W is e by e.
    void fill(int e, const std::vector<double> &margins, const std::vector<double> &w_values)
    {
        original_margin_holder = filled(3, e, STORAGE_REGULAR, margins);
        w = filled(e, e, STORAGE_REGULAR, w_values);
    }

    // One categorical variable of three categories over the rows
    // (class 0: 0, 0, 1) and (class 1: 1, 2, 2).
    void one_categorical_variable()
    {
        in_model[1] = STATE_OUT;
        fill(3, {2, 1, 0, 0, 1, 2, 2, 2, 2}, {2, 0, 0, 0, 2, 0, 0, 0, 2});
    }
};

}  // namespace

// W + r I is diagonal, so the diagonal inversion is exact: each element of W inv M
// is the class count of the category over its total count plus r.
TEST_F(DiscriminantScalingTest, FullBasisWithCategoricalCandidate)
{
    one_categorical_variable();
    ridge = 0.5;
    Matrix *priors = filled(2, 2, STORAGE_REGULAR, {0.5, 0, 0, 0.5});
    EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, priors, 0, 4, 1, 3, 0, types), 1);
    EXPECT_EQ(w_inv_m->nrow, 3u);
    EXPECT_EQ(w_inv_m->ncol, 2u);
    expect_contents_near(w_inv_m, (std::vector<double>{0.8, 0, 0.4, 0.4, 0, 0.8}), 1e-15);
    EXPECT_EQ(contents(w), (std::vector<double>{2, 0, 0, 0, 2, 0, 0, 0, 2}));   // W itself untouched
    EXPECT_EQ(rdouble::output(), kDsyevLines);

    // Unscaled S = ((2, 0.4), (0.4, 2)); priors 0.5 and 0.5 double it, then / 6.
    expect_contents_near(eigenvalues, (std::vector<double>{1.6 / 3, 2.4 / 3}), 1e-12);
    // Eigenvectors (1, -1) / sqrt 2 and (1, 1) / sqrt 2, each element then divided by sqrt 0.5.
    const std::vector<double> v = contents(eigenvecs);
    for (double x : v) EXPECT_NEAR(std::fabs(x), 1.0, 1e-12);
    EXPECT_NEAR(v[0], -v[1], 1e-12);
    EXPECT_NEAR(v[2], v[3], 1e-12);
}

// With a numeric or no candidate the whole of W + r I is inverted; a
// categorical candidate inverts only the diagonal.
TEST_F(DiscriminantScalingTest, CandidateTypeChoosesTheInversion)
{
    fill(2, {1, 0, 0, 1, 1, 1}, {2, 1, 1, 2});
    Matrix *priors = filled(2, 2, STORAGE_REGULAR, {1, 0, 0, 1});
    struct Case { int candidate; std::vector<double> expected; };
    const Case cases[] = {
        {-1, {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3}},   // the inverse of ((2, 1), (1, 2))
        {2, {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3}},    // numeric
        {0, {0.5, 1, 1, 0.5}},                           // diagonal only
    };
    for (const Case &c : cases) {
        EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, priors, c.candidate, 4, 1, 2, 0,
                                            types), 1);
        expect_contents_near(w_inv_m, c.expected, 1e-12);
    }
}

// Variables of 3 and 2 categories in play: column 3, the first of the second
// variable, is dropped.  The permuted solution reuses the list and the shapes,
// takes its class sums from the unpermuted holder and leaves W inv M alone.
TEST_F(DiscriminantScalingTest, ReducedBasis)
{
    starts[1] = 3;
    std::vector<double> w_values(25, 0.0);
    const double diagonal[] = {2, 3, 4, 5, 6};
    for (int c = 0; c < 5; c++) w_values[c * 5 + c] = diagonal[c];
    w_values[0 * 5 + 3] = w_values[3 * 5 + 0] = 1;   // only reaches the dropped column
    fill(5, {1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 6, 6, 6, 6, 6}, w_values);
    Matrix *priors = filled(2, 2, STORAGE_REGULAR, {0.5, 0, 0, 0.5});

    EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, priors, 1, 4, 2, 5, 1, types), 1);
    ASSERT_EQ(basis_index_count, 4);
    EXPECT_EQ(std::vector<int>(basis_index_list, basis_index_list + 4), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(w_inv_m->nrow, 4u);
    EXPECT_EQ(reduced_w->nrow, 4u);
    EXPECT_EQ(class_sum_block->ncol, 4u);
    const std::vector<double> unpermuted = {0.5, 2.5, 2.0 / 3, 4.0 / 3, 0.75, 0.75, 5.0 / 6, 1.0 / 6};
    expect_contents_near(w_inv_m, unpermuted, 1e-12);
    const std::vector<double> first_values = contents(eigenvalues);

    for (int c = 0; c < 5; c++) w->data[c * 5 + c] *= 2;   // as the permuted rows would have it
    permuted_margin_holder = filled(3, 5, STORAGE_REGULAR, std::vector<double>(15, 100.0));
    EXPECT_EQ(do_the_discriminant_thing(1, eigenvalues, eigenvecs, w_inv_m, priors, 1, 4, 2, 5, 1, types), 1);
    expect_contents_near(w_inv_m, unpermuted, 1e-12);
    expect_contents_near(inverse_product, (std::vector<double>{0.25, 1.25, 1.0 / 3, 2.0 / 3, 0.375, 0.375,
                                                                         5.0 / 12, 1.0 / 12}), 1e-12);
    expect_contents_near(eigenvalues, (std::vector<double>{first_values[0] / 2, first_values[1] / 2}),
                       1e-12);
}

// A second variable of a single category: its only column is dropped, and the
// walk goes on to drop the first column of the variable after it as well.
TEST_F(DiscriminantScalingTest, ReducedBasisPastASingleCategory)
{
    in_model[2] = 2;
    starts[1] = 3;
    starts[2] = 4;
    std::vector<double> w_values(36, 0.0);
    for (int c = 0; c < 6; c++) w_values[c * 6 + c] = c + 1;
    fill(6, std::vector<double>(18, 1.0), w_values);
    EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, nullptr, 1, 4, 3, 6, 1, types), 1);
    ASSERT_EQ(basis_index_count, 4);
    EXPECT_EQ(std::vector<int>(basis_index_list, basis_index_list + 4), (std::vector<int>{0, 1, 2, 5}));
    // class sum 1 over the diagonal of W at the kept columns
    expect_contents_near(w_inv_m, (std::vector<double>{1, 1, 0.5, 0.5, 1.0 / 3, 1.0 / 3, 1.0 / 6, 1.0 / 6}),
                         1e-12);
}

// A single-category variable and numeric ones without knots leave the reduced
// basis no column at all: nothing is copied and S is 0.
TEST_F(DiscriminantScalingTest, ReducedBasisWithoutColumns)
{
    for (int v : {1, 2}) {
        in_model[v] = v;
        starts[v] = 1;
        types[v] = VAR_NUMERIC;
    }
    fill(1, {3, 4, 7}, {7});
    Matrix *priors = filled(2, 2, STORAGE_REGULAR, {0.5, 0, 0, 0.5});
    EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, priors, 1, 4, 3, 1, 1, types), 1);
    EXPECT_EQ(basis_index_count, 0);
    EXPECT_EQ(w_inv_m->nrow, 0u);
    EXPECT_EQ(class_sum_block->ncol, 0u);
    EXPECT_EQ(contents(eigenvalues), (std::vector<double>{0, 0}));
    EXPECT_EQ(rdouble::output(), kDsyevLines);
}

// The flag alone does not reduce: with one variable in play the full basis is used.
TEST_F(DiscriminantScalingTest, ReducedFlagWithOneVariableInPlay)
{
    one_categorical_variable();
    EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, nullptr, 0, 4, 1, 3, 1, types), 1);
    EXPECT_EQ(w_inv_m->nrow, 3u);
    // Without priors S stays unscaled: ((2.5, 0.5), (0.5, 2.5)) / 6.
    EXPECT_EQ(rdouble::output(), std::string("Can't <divide by root before and after>: null matrix\n") + kDsyevLines);
    expect_contents_near(eigenvalues, (std::vector<double>{2.0 / 6, 3.0 / 6}), 1e-12);
    for (double x : contents(eigenvecs)) EXPECT_NEAR(std::fabs(x), std::sqrt(0.5), 1e-12);
}

TEST_F(DiscriminantScalingTest, FailedInversionWritesNoResults)
{
    struct Case { int candidate; const char *expected; };
    const Case cases[] = {
        {-1, "Sweep too small at column 0\nInvert failed with -8\n"},
        {0, "Invert-diagonal: some entry is too small\nInvert failed with -8\n"},
    };
    for (const Case &c : cases) {
        fill(2, {1, 0, 0, 1, 1, 1}, {0, 0, 0, 0});
        Matrix *before = filled(2, 2, STORAGE_REGULAR, {7, 7, 7, 7});
        eigenvecs = filled(2, 2, STORAGE_REGULAR, {7, 7, 7, 7});
        eigenvalues = filled(2, 1, STORAGE_REGULAR, {7, 7});
        EXPECT_EQ(do_the_discriminant_thing(0, eigenvalues, eigenvecs, w_inv_m, nullptr, c.candidate, 4, 1, 2, 0,
                                            types), -1);
        EXPECT_EQ(rdouble::take_output(), c.expected);
        EXPECT_EQ(contents(eigenvecs), contents(before));
        EXPECT_EQ(contents(eigenvalues), (std::vector<double>{7, 7}));
    }
}

// A prior of 0: the columns from that class on stay as they are.
TEST_F(DiscriminantScalingTest, DivideByRootPrior)
{
    Matrix *A = filled(2, 3, STORAGE_REGULAR, {1, 1, 1, 2, 2, 2});
    Matrix *P = filled(3, 3, STORAGE_REGULAR, {0.2, 0, 0, 0, 0, 0, 0, 0, 0.8});
    EXPECT_EQ(divide_by_root_prior(A, P), 0);
    EXPECT_EQ(rdouble::take_output(), "Abort! 1th Prior is 0!\n");
    expect_contents_near(A, (std::vector<double>{1 / std::sqrt(0.2), 1, 1, 2 / std::sqrt(0.2), 2, 2}),
                       1e-15);

    EXPECT_EQ(divide_by_root_prior(A, nullptr), 1);
    Matrix *B = filled(1, 2, STORAGE_REGULAR, {1, 1});
    EXPECT_EQ(divide_by_root_prior(B, filled(2, 2, STORAGE_REGULAR, {0.25, 0, 0, NAN})), 1);
    EXPECT_EQ(B->data[0], 2.0);
    EXPECT_TRUE(std::isnan(B->data[1]));
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(DiscriminantScalingTest, MultiplyByRootPrior)
{
    Matrix *A = filled(1, 3, STORAGE_REGULAR, {1, 1, 1});
    EXPECT_EQ(multiply_by_root_prior(A, filled(2, 2, STORAGE_REGULAR, {0.25, 0, 0, 4})), -2);
    EXPECT_EQ(rdouble::take_output(), "Big time trouble.\n");
    EXPECT_EQ(contents(A), (std::vector<double>{1, 1, 1}));

    Matrix *B = filled(2, 2, STORAGE_REGULAR, {1, 1, 3, 3});
    EXPECT_EQ(multiply_by_root_prior(B, filled(2, 2, STORAGE_REGULAR, {0.25, 0, 0, 0})), 1);
    EXPECT_EQ(contents(B), (std::vector<double>{0.5, 0, 1.5, 0}));
    EXPECT_EQ(multiply_by_root_prior(B, nullptr), 1);
}
