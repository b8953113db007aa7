/*
 * Sets up a quadratic problem over the category scores of the variables in play and reports each
 * attempt at it as failed. add_ordered_variable saves the score row, sizes and builds bounds and
 * linear constraints for each attempt, then marks the variable, or the last ordered one handed in,
 * as unordered. Its caller learns the outcome from types and NAG_status, since the return value is
 * 0.0 on every path. constraint and objective work as a pair through file-level state: constraint
 * evaluates both functions at x and keeps the objective's value and gradient, which objective
 * copies out, so constraint has to run first at each point.
 */
#include "scoring/ordered.h"

#include <R.h>

#include "state/fit_state.h"
#include "matrix/copy.h"
#include "matrix/elementwise.h"
#include "matrix/multiply.h"
#include "matrix/print.h"
#include "scoring/work_matrices.h"

int NAG_status = 0;
Matrix *global_gradient = nullptr;
double global_objective_value = 0.0;
int last_ordered_variable = -2;

namespace {

// Scratch of the callbacks, made afresh at the start of every solve: records
// from an earlier call from R may already have been reclaimed.
Matrix *scratch_phi = nullptr;        // "Phi": points at the solver's scores
Matrix *jacobian_hold = nullptr;      // "Jacobian Hold": U phi
Matrix *scratch_jacobian = nullptr;   // "Jacobian": points at the solver's Jacobian row
Matrix *scratch_result = nullptr;     // "Result": 1 x 1 dot products

constexpr double unbounded = 1e21;

bool in_play(int j) { return am_i_in[j] >= STATE_TRYING; }

// Any code other than these two counts as ordered, whichever direction it stands for.
bool is_ordered(int type) { return type != VAR_UNORDERED && type != VAR_NUMERIC; }

// Storage is row by row, so neighbouring j are adjacent in memory.
double &element(Matrix *M, int i, int j) { return M->data[(size_t)i * M->ncol + (size_t)j]; }

// The linear constraints of one attempt: a centring row per variable in play,
// weighted by the diagonal of Global W, and one row per neighbouring pair of
// categories of an ordered variable, in the direction of its code.
void build_linear_constraints(Matrix *lin, int limit, double *lower, double *upper, int e,
                              const int *cats, const int *types)
{
    // i numbers the constraints and k is the first score of the current variable among those in
    // play. k is packed, while c below indexes Global W through cum_cats_this_subset.
    int i = 0, k = 0;
    auto set_bounds = [&](double low, double high) {
        // Constraints past the limit are counted but not written, which keeps the arrays within
        // bounds if variables_in_play disagrees with am_i_in. The first e bounds belong to the
        // scores themselves, hence e + i.
        if (i < limit) {
            lower[e + i] = low;
            upper[e + i] = high;
        }
    };
    auto set_coefficient = [&](int column, double value) {
        // The score is the first index and the constraint the second, matching the e x L shape of
        // lin.
        if (i < limit) element(lin, column, i) = value;
    };
    for (int var = 0; var < number_of_vars; var++) {
        if (!in_play(var)) {
            if (verbose > 1) Rprintf("Variable %ld? Not in.\n", (long)var);
            continue;
        }
        const int c = cum_cats_this_subset[var];
        if (verbose > 1) Rprintf("Var ctr %ld, cat_start %ld\n", (long)var, (long)c);
        for (int j = 0; j < cats[var]; j++) {
            set_coefficient(k + j, element(global_copy_of_w, c + j, c + j));
            if (verbose > 1)
                Rprintf("Loadin' from w %ld %ld into const  %ld %ld\n", (long)(c + j), (long)(c + j), (long)i,
                        (long)(k + j));
        }
        // Equal bounds make this an equality: the weighted sum of the variable's scores must be 0.
        set_bounds(0.0, 0.0);
        i++;
        if (!is_ordered(types[var])) {
            k += cats[var];
            if (verbose > 1) Rprintf("That's all for variable %ld\n", (long)var);
            continue;
        }
        for (int j = 1; j < cats[var]; j++) {
            // With s = 1 the constraint reads score[j-1] - score[j] >= 0, so scores cannot rise;
            // with s = -1 the signs swap and they cannot fall.
            const long s = types[var] == VAR_DECREASING ? 1 : -1;
            if (verbose > 1)
                Rprintf("Putting %ld into const %ld %ld, other into %ld %ld...\n", s, (long)i, (long)(k + j - 1),
                        (long)i, (long)(k + j));
            set_coefficient(k + j - 1, (double)s);
            set_coefficient(k + j, (double)-s);
            set_bounds(0.0, unbounded);
            i++;
        }
        k += cats[var];
    }
}

void restore(Matrix *score_row, Matrix *saved)
{
    if (saved != nullptr) matrix_copy(score_row, saved);
}

}  // namespace

// An ordered variable gets two attempts, with type codes 0 and 1; any other variable gets one. The
// number of failures therefore tells the two cases apart at the end.
double add_ordered_variable(double *, int variable, int variables_in_play, int *cats, Matrix *score_row,
                            int *types)
{
    const bool ordered = is_ordered(types[variable]);
    const int first_attempt = ordered ? 0 : 1;
    // Kept across calls so that a later failure on a variable that is not ordered can still find
    // an ordered one to unorder.
    if (ordered) last_ordered_variable = variable;

    int e = 0, ordered_count = 0, ordered_cats = 0;
    for (int j = 0; j < number_of_vars; j++) {
        if (!in_play(j)) continue;
        e += cats[j];
        if (is_ordered(types[j])) {
            ordered_count++;
            ordered_cats += cats[j];
        }
    }
    // An unordered or numeric variable needs one centring constraint; an ordered one needs that
    // plus cats - 1 neighbour constraints, which makes cats. Three variables in play, one of them
    // ordered with 4 categories, give 3 - 1 + 4 = 6.
    int L = variables_in_play - ordered_count + ordered_cats;
    if (L < 0) L = 0;

    Matrix *saved = make_matrix(score_row->nrow, score_row->ncol, "Save Phi", STORAGE_REGULAR, ALLOC_DATA);
    if (saved != nullptr) matrix_copy(saved, score_row);
    // One bound for each score, then one for each linear constraint, then one for the nonlinear
    // constraint.
    const uint32_t bound_count = (uint32_t)(e + L + 1);
    double *lower = nullptr, *upper = nullptr;
    alloc_some_doubles(&lower, bound_count);
    alloc_some_doubles(&upper, bound_count);
    Matrix *lin = make_matrix((uint32_t)e, (uint32_t)L, "Lin Const", STORAGE_REGULAR, ALLOC_DATA);
    const bool built = lower != nullptr && upper != nullptr && lin != nullptr;
    if (built) {
        for (int q = 0; q < e; q++) {
            lower[q] = -unbounded;
            upper[q] = unbounded;
        }
        // The last slot pins the value computed by constraint() to exactly 1.
        lower[e + L] = upper[e + L] = 1.0;
    }

    int failures = 0;
    for (int attempt = first_attempt; attempt <= 1; attempt++) {
        if (built) zero_matrix(lin);
        // The attempt number becomes the type code, and build_linear_constraints reads the
        // direction from it, so this has to come before the build.
        if (ordered) types[variable] = attempt;
        // The second attempt must start from the same scores as the first.
        if (attempt == 1) restore(score_row, saved);
        if (built) build_linear_constraints(lin, L, lower, upper, e, cats, types);
        // No constrained optimiser is available: the attempt fails.
        NAG_status = 1;
        Rprintf("Serious trouble: NAG_status is %ld\n", (long)NAG_status);
        failures++;
    }

    Rprintf("Huge Trouble: Both Failed!\n");
    restore(score_row, saved);
    if (failures == 2) {
        types[variable] = VAR_UNORDERED;
        Rprintf("Number %ld is now unordered!\n", (long)variable);
    } else {
        // Reached after a single failure, that is, for a variable that was not ordered on entry.
        // The variable losing its order may have been handed in by an earlier call.
        Rprintf("That's weird; we're on non-adjusted number %ld,", (long)variable);
        Rprintf(" unordering last ordered number %ld\n", (long)last_ordered_variable);
        // with no ordered variable seen yet there is nothing to unorder
        if (last_ordered_variable >= 0) types[last_ordered_variable] = VAR_UNORDERED;
    }

    do_nothing(lower);
    do_nothing(upper);
    if (lin != nullptr) do_nothing(lin->data);
    if (saved != nullptr) do_nothing(saved->data);
    return 0.0;
}

// Evaluates the constraint and, from the same products, the objective. With one score, phi = 1, W
// = 3 and U = 1, the value is 2, the Jacobian 4, the stored objective -3 and its gradient -6.
void constraint(void *, void *, int *count, void *, double *x, double *value, double *jacobian, int *state)
{
    const uint32_t n = (uint32_t)*count;
    // A change of n also remakes the scratch, because the matrix shapes are fixed when they are
    // made.
    if (*state == 1 || scratch_phi == nullptr || scratch_phi->nrow != n) {
        scratch_phi = make_matrix(n, 1, "Phi", STORAGE_REGULAR, ALLOC_NONE);
        jacobian_hold = make_matrix(n, 1, "Jacobian Hold", STORAGE_REGULAR, ALLOC_DATA);
        scratch_jacobian = make_matrix(n, 1, "Jacobian", STORAGE_REGULAR, ALLOC_NONE);
        global_gradient = make_matrix(n, 1, "Gradient", STORAGE_REGULAR, ALLOC_DATA);
        scratch_result = make_matrix(1, 1, "Result", STORAGE_REGULAR, ALLOC_DATA);
        if (scratch_phi == nullptr || jacobian_hold == nullptr || scratch_jacobian == nullptr ||
            global_gradient == nullptr || scratch_result == nullptr) {
            // Clearing scratch_phi makes the next call try the allocation again, and a null
            // global_gradient makes objective() copy no entries.
            scratch_phi = nullptr;
            global_gradient = nullptr;
            return;
        }
    }
    // These two records borrow the solver's arrays, so writing to scratch_jacobian fills the
    // caller's Jacobian directly.
    scratch_phi->data = x;
    scratch_jacobian->data = jacobian;
    zero_matrix(global_gradient);
    zero_matrix(scratch_jacobian);

    // global_gradient holds plain W phi from here until it is scaled below; both quadratic forms
    // and the Jacobian build on that.
    matrix_multiply(global_copy_of_w, scratch_phi, global_gradient, NO_TRANSPOSE);
    matrix_multiply(scratch_phi, global_gradient, scratch_result, TRANSPOSE_FIRST);
    const double a = scratch_result->data[0];
    global_objective_value = -a;
    *value = a;

    // scratch_result is reused for phi'U phi, which is why phi'W phi was first saved in a.
    matrix_multiply(global_copy_of_u, scratch_phi, jacobian_hold, NO_TRANSPOSE);
    matrix_multiply(scratch_phi, jacobian_hold, scratch_result, TRANSPOSE_FIRST);
    *value = a - scratch_result->data[0];

    // The Jacobian must be formed before the next line scales global_gradient in place, since it
    // needs the unscaled W phi.
    matrix_add(global_gradient, jacobian_hold, scratch_jacobian, 2);
    scalar_multiply(global_gradient, global_gradient, -2.0);
    scalar_multiply(scratch_jacobian, scratch_jacobian, 2.0);

    if (verbose > 0) {
        print_matrix(scratch_phi, PRINT_TRANSPOSE);
        print_matrix(scratch_jacobian, PRINT_TRANSPOSE);
        Rprintf("Constraint is %f\n", *value);
    }
}

// Takes no scores: the result belongs to whichever x the last constraint() call saw.
void objective(void *, void *, void *, double *value, double *gradient)
{
    // Without a gradient matrix the loop copies nothing and gradient keeps its contents.
    const uint32_t n = global_gradient != nullptr ? global_gradient->nrow : 0;
    for (uint32_t k = 0; k < n; k++) gradient[k] = global_gradient->data[k];
    *value = global_objective_value;
    if (verbose > 0) Rprintf("Hi. Objective is %f\n", *value);
}
