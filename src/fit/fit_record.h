// What the last completed fit keeps beyond the call: the parts of the fit
// that ord's arguments do not hand back and that an interface needs to
// report the fit and to classify new records.  Held in memory of its own,
// since R reclaims the call's transient memory when ord returns.
#ifndef ZELMOR_FIT_FIT_RECORD_H
#define ZELMOR_FIT_FIT_RECORD_H

#include <vector>

#include "fit/fit_setup.h"

struct FitRecord {
    bool kept = false;
    int variables = 0, k_count = 0, folds = 0;
    int max_dims = 1;                  // dimension counts of the table
    std::vector<double> xval;          // variables x (k_count x max_dims), row-major, k within dimensions
    int ceiling = 0, chosen_size = 0, chosen_k_index = 0, final_size = 0;
    std::vector<int> entry_order, offsets, types;
    std::vector<double> substitutes;
    int classification = 1;
    // The neighbour route's score dimensions: the count chosen, the count of
    // the final model, its score vectors (each of score_width) and weights.
    int chosen_dims = 1, dims = 1, score_width = 0;
    std::vector<double> dim_scores, dim_weights;
    std::vector<double> eigenvalues;
    int eigenvector_rows = 0, eigenvector_columns = 0;
    std::vector<double> eigenvectors;  // row-major
    int w_inv_m_rows = 0, w_inv_m_columns = 0;
    std::vector<double> w_inv_m;       // row-major
    int discriminant_classes = 0, discriminant_dims = 0;
    std::vector<double> centres;       // classes x dims, row-major
    std::vector<double> spread;        // dims x dims, row-major
    std::vector<double> class_rule;    // the spread's class rule (classify/discriminant_spread.h)
    std::vector<double> priors;        // empty without priors
    // The largest k of the neighbour search run that classified the final
    // model (-1 when none ran): the run holds that many neighbours and
    // fifteen more, which bounds how many tied neighbours join a vote.
    int search_largest_k = -1;
};

extern FitRecord last_fit;

// Forgets the record (a fit has started).
void forget_fit_record();
// Copies what the fit that just completed leaves in the fit state.
void keep_fit_record(const FitWork &work);

#endif
