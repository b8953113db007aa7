// The permutation test of a candidate and the rules that remove a variable
// from the rest of a selection run.
#include <R.h>

#include "state/fit_state.h"
#include "fit/selection_run.h"
#include "scoring/eigen_scores.h"
#include "scoring/work_matrices.h"

// Only raises the flag; delete_after_always_out later marks the variable as deleted and lowers it
// again.
bool always_out(SelectionRun &run, int l)
{
    // Applies only to runs without permutations. The negated comparison means a gain that is NaN
    // does not rule the variable out.
    if (run.permute != 0 || !(run.candidate_gain < run.improvement) || *run.deletion_switch != 1) return false;
    if (verbose > 3) Rprintf("%li is always out!\n", (long)l);
    delete_this_variable_forever = 1;
    return true;
}

// Adds to run.count and run.permuted_maximum without resetting them, so both must be initialised
// before the call. After a false return they cover only the refits done so far.
bool permuted_refits(SelectionRun &run, int l)
{
    for (int j = 1; j <= run.permute; j++) {
        // Both pointers are set again for each refit, so every round starts from the same buffers.
        eigenval_ptr = eigenvalues_real;
        eigenvec_ptr = eigenvectors;
        if (!get_a_solution(j, run.row_list, run.row_count, l, permuted_margin_holder, training, run.cats, run.starts,
                            knots, run.class_counts, eigenval_ptr, eigenvec_ptr, *run.w_inv_m_holder, ridge,
                            classification, run.variables, run.model_size, solution_width(run), &prior,
                            run.prior_code, run.classes, 0, run.discriminant_option, run.types, 0)) {
            Rprintf("Panic! get_soln_result was FALSE\n");
            return false;
        }
        const double score = solution_score(run, l, eigenval_ptr->data, (int)eigenval_ptr->nrow);
        if (verbose > 4) {
            Rprintf("Permuted (%ld) ", (long)largest_eigenvalue_num);
            Rprintf(" is %f\n", score);
        }
        // Only a strictly higher score counts against the candidate; a tie does not.
        if (score > run.candidate_score) {
            run.count++;
            if (score > run.permuted_maximum) run.permuted_maximum = score;
        }
    }
    return true;
}

void delete_after_always_out(int l)
{
    am_i_in[l] = STATE_DELETED;
    delete_this_variable_forever = 0;
    if (verbose > 1) Rprintf("Deleting variable %li forever!\n", (long)l);
}

// Needs the count that permuted_refits leaves behind.
void permutation_test_outcome(SelectionRun &run, int l)
{
    // With permute_tail at 5, up to 4 better permuted scores still pass and the fifth fails the
    // candidate.
    if (run.count < permute_tail) {
        run.scores[l] = run.candidate_score;
        run.gains[l] = run.candidate_gain;
        return;
    }
    // The variable type affects only the messages: any type is deleted when the switch is not 0,
    // whereas always_out requires exactly 1.
    const int type = run.types[l];
    if (type == VAR_NUMERIC || type == VAR_UNORDERED) {
        if (verbose > 1) Rprintf("Variable %ld fails the permutation test!\n", (long)l);
        if (*run.deletion_switch != 0) {
            am_i_in[l] = STATE_DELETED;
            if (verbose > 1) Rprintf("Deleting variable %li forever!\n", (long)l);
        }
    } else if (*run.deletion_switch != 0) {
        am_i_in[l] = STATE_DELETED;
    }
    // A failed candidate gets -1.0 as its score even when it is not deleted, and its entry in
    // gains is left as it was.
    run.scores[l] = -1.0;
}
