// One stepwise selection run as the selection and its permutation test share
// it: the run's arguments and its own values, in one plain record.
#ifndef ZELMOR_FIT_SELECTION_RUN_H
#define ZELMOR_FIT_SELECTION_RUN_H

#include "matrix/matrix.h"

struct SelectionRun {
    // Arguments of the run.
    int quit_dim;
    int variables;
    int permute;
    int row_count;
    int *row_list;
    double improvement;
    int k_count;
    int *k_list;
    int *cats;
    int *starts;
    Matrix *C;
    Matrix **eigenvector_holder;
    Matrix **w_inv_m_holder;
    int *class_counts;
    int loop_number;
    Matrix *xval_results;
    int *ceiling;
    Matrix *cost;
    Matrix *prior;
    int prior_code;
    int classes;
    double *error_rates;
    int discriminant_option;
    int *types;
    int *deletion_switch;

    // The run's own values.
    double *scores;            // per variable: last candidate score, -1.0 when it failed
    double *gains;             // per variable: what its last evaluation measured for the stop rule
    int first_solution;        // set until the first candidate evaluation has finished
    double candidate_score;
    double candidate_gain;     // the candidate's largest eigenvalue below the constant's
    double previous_score;     // the gain of the variable added last
    int model_size;            // model plus the candidate of this stage
    double permuted_maximum;
    int candidate;
    int count;                 // permuted scores above the candidate's own
    bool candidate_solved;     // eigenval_ptr/eigenvec_ptr were set by this run
    bool missing_replaced;     // the training rows hold the substitutes of this run
    bool model_solved_last;    // the last solution is the model's, not a candidate's
    int last_width;            // the columns of the last candidate's solution
    double model_log_wilks;    // of the model entered so far (the chance criterion)
    int entered_columns = 0;   // free columns of the variables entered so far (the chance criterion)
};

// Columns of a solution of the variables in play: their category columns and,
// for an all-numeric set, the constant column.
int solution_width(const SelectionRun &run);

// Score of candidate l's solution in `values` (R eigenvalues ascending);
// also stored in largest_eigenvalue with its index in largest_eigenvalue_num.
double solution_score(const SelectionRun &run, int l, const double *values, int R);
// What the stop rule and the always-out rule compare with the improvement:
// a solution's largest eigenvalue below the constant's, which is the score
// itself under the largest-eigenvalue criterion and with the discriminant
// scaling, so that the improvement means the same whatever judges the
// candidates.
double solution_gain(double score, const double *values, int R);

// The permutation test and the removals, steps of a candidate evaluation.
// True when the always-out rule removes l (no permuted refit follows).
bool always_out(SelectionRun &run, int l);
// The permuted refits of l; false when a solution failed (after its message).
bool permuted_refits(SelectionRun &run, int l);
// Marks l removed for good after the always-out rule.
void delete_after_always_out(int l);
// The test outcome: l's score, or -1.0 (and perhaps removal) when it fails.
void permutation_test_outcome(SelectionRun &run, int l);

#endif
