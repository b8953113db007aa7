// One call of a prediction entry point over the records and model of a
// Search: donnwrap, donnshares with the vote shares, or zelmor_leave_one_out
// over the training records alone.
#ifndef ZELMOR_TESTS_PREDICT_CALL_H
#define ZELMOR_TESTS_PREDICT_CALL_H

#include <utility>
#include <vector>

#include "r/predict_entry.h"
#include "search_call.h"

namespace {

// Flattens a Search's records and model into the pointer arguments of the prediction entry points
// and makes one call. leave_one_out is tested first, so it overrides shares; with neither set,
// donnwrap runs. Types, counts and offsets must already be filled in, since the defaults that
// Search::run supplies are not applied here. Each run resets rate, decided and share_values before
// the call, so a test reads them afterwards.
struct PredictCall {
    Search s;          // records, scores, counts, offsets, types, knots of each variable, classes
    int k = 3;
    bool shares = false, leave_one_out = false;
    double rate = -5.0;
    std::vector<int> decided;
    std::vector<double> share_values;

    explicit PredictCall(Search search) : s(std::move(search)) {}

    void run()
    {
        const int p = s.columns - 1;
        std::vector<double> knots;
        // Knots are packed end to end in variable order and other kinds add nothing: mixed_search
        // gives 0, 1, 2.5, 1, 2.
        for (int v = 0; v < p; v++)
            if (s.types[v] == VAR_NUMERIC) knots.insert(knots.end(), s.knots_of[v].begin(), s.knots_of[v].end());
        knots.push_back(0.0);   // never read: a valid array without numeric variables
        int train_rows = (int)(s.train_rows.size() / s.columns);
        // Leaving one out decides every training record, so the results are sized by the training
        // rows and test_rows is ignored.
        int new_rows = leave_one_out ? train_rows : (int)(s.test_rows.size() / s.columns);
        int columns = s.columns, unused = 0, prior_code = PRIOR_NONE, store = 1, level = s.level;
        std::vector<double> priors((size_t)s.classes, 1.0 / s.classes);
        decided.assign((size_t)new_rows, -9);
        // Stays at -9.0 throughout when donnwrap runs, which is not handed this array.
        share_values.assign((size_t)new_rows * s.classes, -9.0);
        rate = -5.0;
        if (leave_one_out) {
            // The length leaves out the 0.0 appended above: five for mixed_search, whose array
            // holds six.
            int phi_length = (int)s.phi_values.size(), knot_length = (int)knots.size() - 1, largest_k = k;
            zelmor_leave_one_out(s.train_rows.data(), &train_rows, &columns, s.counts.data(), s.offsets.data(),
                                 s.phi_values.data(), &phi_length, &prior_code, priors.data(), &s.classes,
                                 s.types.data(), knots.data(), &knot_length, &rate, &k, &largest_k, decided.data(),
                                 share_values.data(), &level);
        } else if (shares)
            donnshares(s.train_rows.data(), &train_rows, &columns, s.test_rows.data(), &new_rows, &columns,
                       s.counts.data(), s.offsets.data(), &unused, s.phi_values.data(), &prior_code, priors.data(),
                       &s.classes, s.types.data(), knots.data(), &rate, &k, &store, decided.data(), &level,
                       share_values.data());
        else
            donnwrap(s.train_rows.data(), &train_rows, &columns, s.test_rows.data(), &new_rows, &columns,
                     s.counts.data(), s.offsets.data(), &unused, s.phi_values.data(), &prior_code, priors.data(),
                     &s.classes, s.types.data(), knots.data(), &rate, &k, &store, decided.data(), &level);
    }
};

}  // namespace

#endif
