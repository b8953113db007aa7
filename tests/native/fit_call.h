// One call of the fitting entry point with every argument spelled out, and a
// small deterministic problem to fit.
#ifndef ZELMOR_TESTS_FIT_CALL_H
#define ZELMOR_TESTS_FIT_CALL_H

#include <cstdint>
#include <vector>

#include "r/fit_entry.h"
#include "state/fit_state.h"
#include "scoring/ordered.h"
#include "r_double.h"

namespace {

struct FitCall {
    int columns = 2;
    std::vector<double> training, test;    // rows of `columns`: class first
    std::vector<int> types, cats;
    std::vector<double> knot_values{0.0};
    int classes = 2;
    int xvals = 3;
    int permute = 0, permute_tail = 1;
    double ridge = 0.01;
    std::vector<int> k_list{1, 3};
    int classification = 1;
    double improvement = 0.0;
    int deletion_switch = 1;
    int prior_code = PRIOR_NONE;
    std::vector<double> priors;
    int level = 0;

    // Results, as the caller's arrays come back.
    std::vector<int> predictions;
    std::vector<double> C, phi, misclass;
    int k = -7, status = -9;

    int train_n() const { return (int)(training.size() / (size_t)columns); }
    int test_n() const { return (int)(test.size() / (size_t)columns); }

    // ord, or zelmor_fit when options are given (fit/fit_options.h).
    int run(int *options = nullptr, double *fold_tables = nullptr, int *fold_sizes = nullptr,
            double *costs = nullptr)
    {
        const int V = columns - 1;
        int total = 0;
        for (int c : cats) total += c;
        if (predictions.empty()) predictions.assign((size_t)test_n() + 1, -9);
        C.assign((size_t)V, -5.0);
        phi.assign((size_t)total + 1, -5.0);
        misclass.assign((size_t)classes * classes, -5.0);
        if (priors.empty()) priors.assign((size_t)classes, 1.0 / classes);
        std::vector<int> class_counts((size_t)classes, 99);
        int n = train_n(), tn = test_n(), kl = (int)k_list.size(), placeholder = 0;
        if (test.empty()) test.push_back(0.0);   // a valid pointer even without rows
        if (options == nullptr)
            ord(training.data(), &n, &columns, test.data(), &tn, &placeholder, predictions.data(), C.data(),
                phi.data(), &classes, &xvals, types.data(), &permute, &permute_tail, &ridge, knot_values.data(),
                &kl, k_list.data(), &k, &classification, &improvement, cats.data(), class_counts.data(),
                misclass.data(), &placeholder, &deletion_switch, &prior_code, priors.data(), &level, &status);
        else
            zelmor_fit(training.data(), &n, &columns, test.data(), &tn, &placeholder, predictions.data(),
                       C.data(), phi.data(), &classes, &xvals, types.data(), &permute, &permute_tail, &ridge,
                       knot_values.data(), &kl, k_list.data(), &k, &classification, &improvement, cats.data(),
                       class_counts.data(), misclass.data(), &placeholder, &deletion_switch, &prior_code,
                       priors.data(), &level, &status, options, fold_tables, fold_sizes, costs);
        if (tn == 0) test.clear();
        return status;
    }
};

// The ordered-variable step's status word lasts for the process; start each
// test without it so that no solve reports it.
class FitTest : public RTest {
protected:
    void SetUp() override
    {
        RTest::SetUp();
        NAG_status = 0;
    }
};

// n rows, 2 classes.  Variable 0: unordered, 3 categories, follows the class
// closely; variable 1: numeric (knots 0.25, 0.5), follows it loosely;
// variable 2: unordered, 2 categories, noise.
inline FitCall signal_and_noise(int n, uint32_t seed = 7)
{
    FitCall f;
    f.columns = 4;
    f.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_UNORDERED};
    f.cats = {3, 2, 2};
    f.knot_values = {0.25, 0.5};
    uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return (double)(s >> 8) / 16777216.0;
    };
    for (int r = 0; r < n; r++) {
        const int y = r % 2;
        const double u = next();
        const double v0 = u < 0.8 ? (y == 0 ? 0 : 2) : 1;
        const double v1 = 0.3 * y + 0.7 * next();
        const double v2 = next() < 0.5 ? 0 : 1;
        f.training.insert(f.training.end(), {(double)y, v0, v1, v2});
    }
    return f;
}

}  // namespace

#endif
