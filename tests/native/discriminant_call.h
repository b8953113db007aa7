// One call of the discriminant entry point with every argument spelled out,
// and a small model to classify with.
#ifndef ZELMOR_TESTS_DISCRIMINANT_CALL_H
#define ZELMOR_TESTS_DISCRIMINANT_CALL_H

#include <vector>

#include "r/discriminant_entry.h"
#include "state/fit_state.h"

namespace {

// The twenty-one arguments of one call.  The one categorical variable's
// categories score 1 and -1 in dimension 0, where the classes are centred at
// 1 and -1 with a within-class spread of 1, so category 0 goes to class 0 and
// category 1 to class 1.
struct Classification {
    std::vector<double> records{0, 0, 1, 1, 1, 0, 0, 1};   // (class, category) rows
    int rows = 4, columns = 2, classes = 2;
    std::vector<double> eigenvalues{0.5, 0.5};
    std::vector<double> eigenvectors{1, -1, 0, 0};
    std::vector<double> w_inv_m{1, 0, -1, 0};
    int w_rows = 2;
    std::vector<int> counts{2}, offsets{0}, types{VAR_UNORDERED};
    std::vector<double> knots{0.0};
    std::vector<int> decided = std::vector<int>(6, -9);
    double rate = -5.0;
    int level = 0;
    int dims = 1;
    std::vector<double> centres{1, -1}, spread{1}, priors{0.5, 0.5};
    std::vector<double> shares = std::vector<double>(12, -9.0);
    std::vector<double> class_rule{0, 1, 0, 0, 0, 0};   // pooled, temperature 1

    void run()
    {
        zelmor_discriminant(records.data(), &rows, &columns, &classes, eigenvalues.data(), eigenvectors.data(),
                            w_inv_m.data(), &w_rows, counts.data(), offsets.data(), types.data(), knots.data(),
                            decided.data(), &rate, &level, &dims, centres.data(), spread.data(), priors.data(),
                            shares.data(), class_rule.data());
    }
};

}  // namespace

#endif
