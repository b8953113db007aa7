// The set-up of a fit: the settings copied into the fit state, the caller's
// arrays wrapped in matrices, and the fit's own working arrays.
#ifndef ZELMOR_FIT_FIT_SETUP_H
#define ZELMOR_FIT_FIT_SETUP_H

#include <vector>

#include "classify/discriminant.h"
#include "matrix/matrix.h"

// The caller's arguments of one fit, as the entry point received them.
struct FitArguments {
    double *training_data;
    int train_n;
    int number_of_columns;
    double *test_data;
    int test_n;
    int *predictions;
    double *C;
    double *phi_values;
    int number_of_classes;
    int xvals;
    int *increase;
    int permute;
    int permute_tail;
    double ridge;
    double *knot_values;
    int k_len;
    int *k_list;
    int *k;
    int classification;
    double improvement;
    int *cats_in_var;
    int *class_counts;
    double *misclass;
    int *once_out_always_out;
    int prior_code;
    double *priordata;
    int verbose;
    int *status;
};

// What the fit itself owns for the length of the call.
struct FitWork {
    int *k_list;              // the fit's copy of the candidate k
    int *fold_rows;           // rows outside the held-out block
    double *error_rates;      // one per candidate k
    int *class_counts;
    Matrix *C;                // "C" over the caller's array
    Matrix *xval_results;     // "Xval results"
    Matrix *w_inv_m;          // the scoring's "W inv M", discriminant route
    DiscriminantSpread spread;  // where the final discriminant classification found the classes
    int prior_code;
    int ceiling;
    int final_size;           // variables the final run added
    int chosen_dims;          // score dimensions the choice asked for
    int final_dims;           // and the final model had (neighbour route)
    std::vector<double> dim_scores;    // final_dims score vectors of the final model
    std::vector<double> dim_weights;   // their weights in the distance
};

// The set-up steps, in their order.  False when an array could not be had
// (the allocator has printed why).
bool set_up_fit(const FitArguments &a, FitWork &work);

#endif
