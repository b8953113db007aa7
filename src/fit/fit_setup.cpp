/*
 * Turns the caller's arguments into the fit state and FitWork that the selection and the
 * classification read. Several integer lists are copied, while training, test and C are matrices
 * laid over the caller's arrays, so writes to them reach the caller. The set-up stops at the first
 * refused array and leaves the state partly set, so the fit must not go on after false.
 */
#include "fit/fit_setup.h"

#include <R.h>

#include "state/fit_state.h"
#include "scoring/ordered.h"
#include "scoring/work_matrices.h"

namespace {

// The copy lets the fit change an entry, as set_up_fit does with some variable types, while the
// caller's list stays as passed.
bool copy_ints(int **out, const int *from, int count)
{
    if (alloc_some_ints(out, (uint32_t)count) != 0) return false;
    for (int i = 0; i < count; i++) (*out)[i] = from[i];
    return true;
}

// Pointers that only a solution of this call may set: what an earlier call
// left there is reclaimed memory.
void forget_earlier_solutions()
{
    original_eigenvalues = original_eigenvectors = eigenvalues_real = eigenvectors = nullptr;
    eigenval_ptr = eigenvec_ptr = best_eigenvector = best_w_inv_m_mat = nullptr;
    w = u = global_copy_of_w = global_copy_of_u = nullptr;
    original_margin_holder = permuted_margin_holder = nullptr;
}

}  // namespace

bool set_up_fit(const FitArguments &a, FitWork &work)
{
    // Comes before the first step that can fail, so no early return leaves these pointers aimed at
    // an earlier call's memory.
    forget_earlier_solutions();
    work.w_inv_m = nullptr;
    work.ceiling = 0;
    work.final_size = 0;
    // The ordered-variable step's failure flag speaks for one fit only.
    NAG_status = 0;

    permute = a.permute;
    permute_tail = a.permute_tail;
    ridge = a.ridge;
    k_len = a.k_len;
    if (!copy_ints(&work.k_list, a.k_list, k_len)) return false;

    xvals = a.xvals;
    classification = a.classification;
    improvement = a.improvement;

    // Variable i sits in column i + 1 of the data matrices, so number_of_columns counts one column
    // that is no variable.
    number_of_vars = a.number_of_columns - 1;
    if (!copy_ints(&cats_in_var, a.cats_in_var, number_of_vars) || !copy_ints(&increase, a.increase, number_of_vars))
        return false;

    number_of_classes = a.number_of_classes;
    if (!copy_ints(&work.class_counts, a.class_counts, number_of_classes)) return false;

    priordata = a.priordata;
    once_out_always_out = a.once_out_always_out;
    work.prior_code = a.prior_code;
    verbose = a.verbose;
    *a.status = 0;
    train_n = train_n_long = a.train_n;
    test_n = a.test_n;
    // test stays null when test_n is 0, so later steps check test_n before they use it.
    test = misclass_mat = phi = nullptr;
    all_numeric = all_unordered = 0;

    if (work.prior_code == PRIOR_NONE) {
        prior = nullptr;
    } else {
        prior = make_matrix((uint32_t)number_of_classes, (uint32_t)number_of_classes, "Priors", STORAGE_REGULAR,
                            ALLOC_ZERO);
        if (prior == nullptr) return false;
    }

    const uint32_t n = (uint32_t)train_n, V = (uint32_t)number_of_vars;
    if (alloc_some_ints(&work.fold_rows, n) != 0 || alloc_some_ints(&xval_indices, n) != 0 ||
        alloc_some_ints(&cum_cats_this_subset, V) != 0 || alloc_some_doubles(&missing_values, V) != 0 ||
        alloc_some_ints(&am_i_in, V) != 0)
        return false;
    for (uint32_t i = 0; i < V; i++) cum_cats_this_subset[i] = 0;

    training = make_matrix(n, (uint32_t)a.number_of_columns, "Training set", STORAGE_REGULAR, ALLOC_NONE);
    if (training == nullptr) return false;
    training->data = a.training_data;
    if (test_n != 0) {
        test = make_matrix((uint32_t)test_n, (uint32_t)a.number_of_columns, "Test set", STORAGE_REGULAR, ALLOC_NONE);
        if (test == nullptr) return false;
        test->data = a.test_data;
    }

    if (alloc_some_doubles(&work.error_rates, (uint32_t)k_len) != 0) return false;
    for (int j = 0; j < k_len; j++) work.error_rates[j] = 0.0;

    work.C = make_matrix(1, V, "C", STORAGE_REGULAR, ALLOC_NONE);
    if (work.C == nullptr) return false;
    work.C->data = a.C;

    for (int i = 0; i < number_of_vars; i++) {
        am_i_in[i] = STATE_OUT;
        if (classification == 0 && (increase[i] == VAR_DECREASING || increase[i] == VAR_INCREASING)) {
            Rprintf("Warning: making variable %ld unordered\n", (long)i);
            increase[i] = VAR_UNORDERED;
        }
    }

    if (alloc_some_double_pointers(&knots, V) != 0) return false;
    long offset = 0;
    for (int i = 0; i < number_of_vars; i++) {
        knots[i] = nullptr;
        // knot_values packs the knots of the numeric variables end to end, so only those advance
        // the offset. With 4, 3 and 5 categories and the second variable not numeric, the three
        // pointers are offset 0, null and offset 4.
        if (increase[i] != VAR_NUMERIC) continue;
        knots[i] = a.knot_values + offset;
        offset += cats_in_var[i];
    }

    last_eigenval_mat = make_matrix(0, 0, "Last Val", STORAGE_REGULAR, ALLOC_NONE);
    last_eigenvec_mat = make_matrix(0, 0, "Last Vec", STORAGE_REGULAR, ALLOC_NONE);
    return true;
}
