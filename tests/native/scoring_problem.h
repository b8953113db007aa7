// A small training set for the scoring tests: owns every array that the
// margin, W, U and eigen routines read, and installs them in the fit state.
#ifndef ZELMOR_TESTS_SCORING_PROBLEM_H
#define ZELMOR_TESTS_SCORING_PROBLEM_H

#include <utility>
#include <vector>

#include "state/fit_state.h"
#include "matrix/matrix.h"
#include "scoring/margins.h"
#include "scoring/work_matrices.h"
#include "r_double.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// A training set with its variables; owns every array the fill routines read.
struct Problem {
    int classes = 2;
    std::vector<int> cats, types, states;
    std::vector<std::vector<double>> knot_values;
    Rows rows;

    std::vector<double *> knot_ptrs;
    std::vector<int> starts, counts, perm;
    std::vector<double> data;
    Matrix *X = nullptr;
    int fold_marker = 0;
    int e = 0;   // columns of a solution: the category columns, and the constant's when all are numeric
    Matrix *values = nullptr, *vectors = nullptr, *w_inv_m = nullptr, *best_w_inv_m = nullptr;
    Matrix *permuted_values = nullptr, *permuted_vectors = nullptr, *best = nullptr;

    int vars() const { return (int)cats.size(); }

    // Sets the fit state and makes the work matrices; fold = {lower, upper} or none.
    void install(std::vector<int> fold = {}, int classification_code = 1)
    {
        const int n = (int)rows.size(), columns = vars() + 1;
        data.clear();
        for (auto &r : rows) data.insert(data.end(), r.begin(), r.end());
        X = make_matrix((uint32_t)n, (uint32_t)columns, "Training set", STORAGE_REGULAR, ALLOC_NONE);
        X->data = data.data();
        knot_values.resize(cats.size());
        knot_ptrs.clear();
        for (auto &k : knot_values) knot_ptrs.push_back(k.data());
        starts.assign(cats.size(), -7);
        counts.assign((size_t)classes, -7);
        perm.resize((size_t)n);
        for (int i = 0; i < n; i++) perm[(size_t)i] = i;
        number_of_classes = classes;
        train_n = n;
        set_fold(fold);
        cum_cats_this_subset = starts.data();
        play(states, classification_code);
    }

    // Holds out rows fold = {lower, upper} of the training set, or none.
    void set_fold(std::vector<int> fold)
    {
        const int n = (int)rows.size();
        xval_indices = fold.empty() ? nullptr : &fold_marker;
        if (!fold.empty()) {
            xval_lower = fold[0];
            xval_upper = fold[1];
        }
        train_n_effective = fold.empty() ? n : n - (fold[1] - fold[0]);
    }

    // New variables in play, with work matrices for them; the data stay.
    void play(std::vector<int> in_play, int classification_code = 1)
    {
        states = std::move(in_play);
        am_i_in = states.data();
        e = 0;
        for (int j = 0; j < vars(); j++)
            if (states[(size_t)j] >= -1) e += cats[(size_t)j];
        current_cat_total = e;
        // an all-numeric set's solution has the constant column after its own
        number_of_vars = vars();
        e += constant_columns(types.data());
        prepare_eigen_matrices(&values, &vectors, &w_inv_m, &best_w_inv_m, &permuted_values,
                               &permuted_vectors, &best, classification_code, 1, classes, e);
    }

    void fill(int p = -1)
    {
        ASSERT_EQ(fill_margin_holder(original_margin_holder, perm.data(), p, X, cats.data(),
                                     knot_ptrs.data(), starts.data(), counts.data(), types.data()),
                  1);
        ASSERT_EQ(fill_w(X, knot_ptrs.data(), cats.data(), starts.data(), original_margin_holder, p,
                         perm.data(), types.data()),
                  1);
        ASSERT_EQ(fill_u(X, cats.data(), starts.data(), counts.data(), original_margin_holder), 1);
    }
};

// Categorical, numeric (knots 1, 3, 5), categorical; classes 0..2.
[[maybe_unused]] Problem mixed()
{
    Problem P;
    P.classes = 3;
    P.cats = {3, 3, 2};
    P.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING};
    P.states = {0, -1, 1};
    P.knot_values = {{}, {1, 3, 5}, {}};
    P.rows = {{0, 0, 4.0, 1},   {0, 2, 0.5, 0}, {1, 1, 3.0, 1}, {1, 0, 6.0, 1}, {2, 2, 5.0, 0},
              {2, 1, 2.5, 0},   {0, 1, 1.0, 1}, {1, 2, 7.5, 0}, {2, 0, 3.2, 1}, {0, 0, 0.0, 0}};
    return P;
}

}  // namespace

// Leaves no pointer into a test's arrays behind in the fit state.
class ScoringTest : public RTest {
protected:
    void TearDown() override
    {
        am_i_in = nullptr;
        xval_indices = nullptr;
        cum_cats_this_subset = nullptr;
        priordata = nullptr;
        prior = nullptr;
        verbose = 0;
        RTest::TearDown();
    }
};

#endif
