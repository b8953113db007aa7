// One classifying call of the neighbour search with every argument that the
// callers pass spelled out, for the tests of the search.
#ifndef ZELMOR_TESTS_SEARCH_CALL_H
#define ZELMOR_TESTS_SEARCH_CALL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "classify/search.h"
#include "state/fit_state.h"
#include "matrix/matrix.h"

namespace {

inline Matrix *wrap(std::vector<double> &data, uint32_t rows, uint32_t cols, const char *name)
{
    Matrix *M = make_matrix(rows, cols, name, STORAGE_REGULAR, ALLOC_NONE);
    M->data = data.data();
    return M;
}

// One classifying call with everything the callers pass spelled out; the
// defaults are those of a separate test set without priors or costs.
struct Search {
    std::vector<double> train_rows, test_rows;   // class first, then the variables
    int columns = 2;
    std::vector<double> C;                       // defaults to all 1.0
    std::vector<int> k_list{1};
    int leave_one_out = 0;
    std::vector<double> phi_values;              // empty: raw values
    std::vector<int> counts, offsets, types;     // default: one unordered category block per variable
    std::vector<std::vector<double>> knots_of;
    Matrix *cost_matrix = nullptr;
    int prior_code = PRIOR_NONE;
    Matrix *prior_matrix = nullptr;
    std::vector<double> error;
    Matrix *misclass = nullptr;
    int store = 1;
    std::vector<int> outcomes;
    int fold_start = 1, fold_end = 0;
    int *fold_marker = nullptr;
    int classes = 2;
    int level = 0;
    bool same_matrix = false;                    // leave-one-out and folds: test is the training matrix
    double *shares = nullptr;                    // K per test row; null: do_nn, without shares
    const ScoreDims *dims = nullptr;             // several score vectors in phi_values

    int run()
    {
        const int p = columns - 1;
        if (C.empty()) C.assign(columns, 1.0);
        if (types.empty()) types.assign(p, VAR_UNORDERED);
        if (counts.empty()) counts.assign(p, 0);
        if (offsets.empty()) offsets.assign(p, 0);
        std::vector<double *> knot_ptrs(p, nullptr);
        for (size_t v = 0; v < knots_of.size(); v++) knot_ptrs[v] = knots_of[v].data();
        Matrix *train = wrap(train_rows, (uint32_t)(train_rows.size() / columns), columns, "Training set");
        Matrix *tested = same_matrix ? train : wrap(test_rows, (uint32_t)(test_rows.size() / columns), columns, "Test set");
        Matrix *scale = make_matrix(1, columns, "C", STORAGE_REGULAR, ALLOC_NONE);
        scale->data = C.data();
        const size_t rates = k_list.size() * (dims != nullptr && dims->every_count ? (size_t)dims->count : 1);
        if (error.size() != rates) error.assign(rates, -5.0);
        outcomes.assign(tested->nrow, -9);
        int cleanup = 0, kn = (int)k_list.size();
        double *phi = phi_values.empty() ? nullptr : phi_values.data();
        if (shares == nullptr && dims == nullptr)
            return do_nn(&cleanup, train, tested, scale, k_list.data(), &kn, &leave_one_out, phi, counts.data(),
                         offsets.data(), knot_ptrs.data(), cost_matrix, &prior_code, prior_matrix, error.data(),
                         misclass, &store, outcomes.data(), &fold_start, &fold_end, fold_marker, types.data(),
                         &classes, &level);
        return classify_records(&cleanup, train, tested, scale, k_list.data(), &kn, &leave_one_out, phi,
                                counts.data(), offsets.data(), knot_ptrs.data(), cost_matrix, &prior_code,
                                prior_matrix, error.data(), misclass, &store, outcomes.data(), &fold_start,
                                &fold_end, fold_marker, types.data(), &classes, &level, shares, false, dims);
    }
};

// Four variables (a category, knots, an ordered category, knots), values on a
// grid of halves and repeated records, so that many distances tie; some
// values are not numbers.  Seventy training records, three classes.
inline Search mixed_search(unsigned seed, int n_test, std::vector<double> C)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> category(0, 3), klass(0, 2), coin(0, 11);
    auto half = [&]() { return std::uniform_int_distribution<int>(-2, 8)(gen) / 2.0; };
    const int p = 4, n_train = 70;
    auto records = [&](int n) {
        std::vector<double> rows;
        for (int i = 0; i < n; i++) {
            rows.insert(rows.end(), {double(klass(gen)), double(category(gen)), half(), double(category(gen)), half()});
            if (coin(gen) == 0) rows[rows.size() - 3] = NAN;
        }
        return rows;
    };
    Search s;
    s.columns = p + 1;
    s.train_rows = records(n_train);
    for (int i = 0; i < 12; i++)   // repeated records
        std::copy_n(s.train_rows.begin() + (gen() % n_train) * (p + 1) + 1, p,
                    s.train_rows.begin() + (gen() % n_train) * (p + 1) + 1);
    s.test_rows = records(n_test);
    s.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING, VAR_NUMERIC};
    s.counts = {4, 3, 4, 2};
    s.offsets = {0, 4, 7, 11};
    s.phi_values = {0.3, -1.2, 0.7, 2.0, 1.0, -0.5, 0.25, 0.1, 0.1, 0.4, 0.9, 1.5, -1.0};
    s.knots_of = {{}, {0.0, 1.0, 2.5}, {}, {1.0, 2.0}};
    s.C = std::move(C);
    s.k_list = {1, 5, 3};
    s.classes = 3;
    return s;
}

inline int clean_up()
{
    int flag = 1;
    return do_nn(&flag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
}

inline std::vector<int> listed_rows() { return std::vector<int>(nearest_index, nearest_index + nn_slot_count); }

}  // namespace

#endif
