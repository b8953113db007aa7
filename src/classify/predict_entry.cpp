/*
 * Classifies new records by a neighbour search over training records, all handed in as plain
 * arrays by pointer. Both entry points pass their arguments to one routine, which checks the
 * input, closes any run still open, wraps the arrays as matrices, searches, and closes its own
 * run. The order matters: the checks come before sizes and counts are used to allocate or to step
 * through arrays. When a check or an allocation fails, the routine returns early and the caller's
 * error rate keeps the value it had.
 */
#include "classify/predict_entry.h"

#include <R.h>

#include "classify/record_checks.h"
#include "classify/search.h"
#include "fit/fit_state.h"
#include "matrix/matrix.h"

namespace {

// Stops at the first failing test, so one call reports one problem. Counts are tested before the
// records because the record checks are handed them.
bool input_is_sound(const double *training_records, int training_rows, int columns, const double *new_records,
                    int new_rows, int new_columns, const int *counts, int K, const int *type_codes, int k)
{
    if (K < 1 || K > largest_class_count) {
        report_error_text("donnwrap: class count %ld is not in 1 .. %ld\n", (long)K, largest_class_count);
        return false;
    }
    if (k < 1 || k > largest_k_allowed) {
        report_error_text("donnwrap: k %ld is not in 1 .. %ld\n", (long)k, largest_k_allowed);
        return false;
    }
    // Column 0 is the class, so two columns is the least that leaves a variable to measure
    // distance on.
    if (columns < 2 || new_columns != columns) {
        report_error_text("donnwrap: columns %ld and new columns %ld must be equal and at least 2\n", (long)columns,
                          (long)new_columns);
        return false;
    }
    // Zero rows pass here. A negative number must not, since the sizes are later cast to unsigned:
    // -1 would become 4294967295 rows.
    if (training_rows < 0 || new_rows < 0) {
        report_error_text("donnwrap: training rows %ld and new rows %ld must not be negative\n", (long)training_rows,
                          (long)new_rows);
        return false;
    }
    // A negative knot count would put the next numeric variable's knots in
    // front of the caller's array.
    for (int v = 0; v < columns - 1; v++) {
        if (counts[v] < 0) {
            // Variables are numbered from 1 in the message, so index 0 is reported as variable 1.
            report_error_text("donnwrap: counts: variable %ld has %ld, below 0\n", (long)v + 1, (long)counts[v]);
            return false;
        }
    }
    return records_are_sound("donnwrap", "training records", training_records, training_rows, columns, K, counts,
                             type_codes) &&
           records_are_sound("donnwrap", "new records", new_records, new_rows, columns, K, counts, type_codes);
}

// donnwrap's whole work; shares null for donnwrap itself.
void predict_records(double *training_records, int *training_rows, int *columns, double *new_records,
                     int *new_rows, int *new_columns, int *counts, int *offsets, double *phi_values,
                     int *prior_code, double *priors, int *class_count, int *type_codes, double *knot_values,
                     double *error_rate, int *k, int *store, int *decided, int *verbose_level, double *shares)
{
    // Counted before the checks, so a rejected call advances the serial too.
    r_call_serial++;
    const int K = *class_count;
    const int p = *columns - 1;
    if (!input_is_sound(training_records, *training_rows, *columns, new_records, *new_rows, *new_columns, counts,
                        K, type_codes, *k))
        return;

    // A run left open by a call that R interrupted (an allocation error
    // jumps straight back to R) would point at reclaimed memory.
    int clean_up = 1, classify = 0;
    do_nn(&clean_up, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr);

    // The two record matrices get no storage of their own and are pointed at the caller's arrays
    // below, so nothing is copied and those arrays must stay valid until the closing do_nn call. C
    // and the prior matrix do get storage, as they are filled here.
    Matrix *train = make_matrix((uint32_t)*training_rows, (uint32_t)*columns, "Training set", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *fresh = make_matrix((uint32_t)*new_rows, (uint32_t)*new_columns, "Test set", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *C = make_matrix(1, (uint32_t)*columns, "C", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *prior_matrix = make_matrix((uint32_t)K, (uint32_t)K, "Prior", STORAGE_REGULAR, ALLOC_DATA);
    double **knot_ptrs = nullptr;
    if (train == nullptr || fresh == nullptr || C == nullptr || prior_matrix == nullptr ||
        alloc_some_double_pointers(&knot_ptrs, (uint32_t)p) != 0)
        return;
    train->data = training_records;
    fresh->data = new_records;
    for (int c = 0; c < *columns; c++) C->data[c] = 1.0;
    // Priors go on the diagonal: with K = 3 they land in elements 0, 4 and 8.
    for (int q = 0; q < K; q++) prior_matrix->data[(size_t)q * K + q] = priors[q];
    long position = 0;
    for (int v = 0; v < p; v++) {
        // The knots of the numeric variables lie end to end in one array, and other variables take
        // no room in it. With counts 3, 2, 4 and only the middle variable not numeric, the first
        // starts at position 0 and the third at 3, not 5.
        if (type_codes[v] != VAR_NUMERIC) continue;
        knot_ptrs[v] = knot_values + position;
        position += counts[v];
    }

    // The rate goes back only from a completed search.
    int k_list[1] = {*k};
    // The fold starts after it ends, which makes it an empty range.
    int k_count = 1, leave_one_out = 0, fold_start = 2, fold_end = 1;
    double rate = 0.0;
    const int done = classify_records(&classify, train, fresh, C, k_list, &k_count, &leave_one_out, phi_values,
                                      counts, offsets, knot_ptrs, nullptr, prior_code, prior_matrix, &rate, nullptr,
                                      store, decided, &fold_start, &fold_end, nullptr, type_codes, class_count,
                                      verbose_level, shares);
    // Runs whether or not the search completed, so that a failed one is closed as well. It must
    // come before the arrays below are given up, because it is still handed C, the prior matrix
    // and the knot pointers.
    do_nn(&clean_up, train, fresh, C, k_list, &k_count, &leave_one_out, phi_values, counts, offsets, knot_ptrs,
          nullptr, prior_code, prior_matrix, &rate, nullptr, store, decided, &fold_start, &fold_end, nullptr,
          type_codes, class_count, verbose_level);
    if (done) *error_rate = rate;

    // The data of train and fresh is left out here because it belongs to the caller.
    do_nothing(C->data);
    do_nothing(prior_matrix->data);
    do_nothing(knot_ptrs);
}

}  // namespace

// The unnamed pointer after offsets is never read but holds its place in the argument list:
// dropping it would shift phi_values and every argument behind it.
void donnwrap(double *training_records, int *training_rows, int *columns, double *new_records,
              int *new_rows, int *new_columns, int *counts, int *offsets, void *,
              double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
              double *knot_values, double *error_rate, int *k, int *store, int *decided,
              int *verbose_level)
{
    predict_records(training_records, training_rows, columns, new_records, new_rows, new_columns, counts, offsets,
                    phi_values, prior_code, priors, class_count, type_codes, knot_values, error_rate, k, store,
                    decided, verbose_level, nullptr);
}

// Takes the same arguments in the same order as donnwrap, with shares added at the end, so a
// change to one list must be made in the other.
void donnshares(double *training_records, int *training_rows, int *columns, double *new_records,
                int *new_rows, int *new_columns, int *counts, int *offsets, void *,
                double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
                double *knot_values, double *error_rate, int *k, int *store, int *decided,
                int *verbose_level, double *shares)
{
    predict_records(training_records, training_rows, columns, new_records, new_rows, new_columns, counts, offsets,
                    phi_values, prior_code, priors, class_count, type_codes, knot_values, error_rate, k, store,
                    decided, verbose_level, shares);
}
