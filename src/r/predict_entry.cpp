/*
 * Classifies new records against training records, or one set of records against itself with
 * leave-one-out, for callers that pass every argument by pointer. Each entry point works inside
 * run_core_call: it checks the arguments first and then reaches predict_records, which wraps the
 * caller's arrays in matrices and makes a single call of classify_records. A refused input ends
 * the call before a search run is opened, so the error rate keeps the caller's value. The entry
 * points for several dimensions check these as well and pass them down as a ScoreDims, while the
 * others pass null in its place.
 */
#include "r/predict_entry.h"

#include <cmath>

#include <R.h>

#include "r/record_checks.h"
#include "classify/search.h"
#include "state/fit_state.h"
#include "matrix/matrix.h"
#include "r/entry_guard.h"
#include "support/interrupt.h"

namespace {

// The checks every entry point makes; routine names it in the line.
bool classes_and_k_are_sound(const char *routine, int K, int k)
{
    // K is checked before anything is sized by it: predict_records allocates a K x K prior matrix
    // and reads K priors. The casts to long match the %ld of the message.
    if (K < 1 || K > largest_class_count) {
        report_error_text("%s: class count %ld is not in 1 .. %ld\n", routine, (long)K, largest_class_count);
        return false;
    }
    if (k < 1 || k > largest_k_allowed) {
        report_error_text("%s: k %ld is not in 1 .. %ld\n", routine, (long)k, largest_k_allowed);
        return false;
    }
    return true;
}

// A negative count would put the next numeric variable's knots, and a
// negative offset a variable's scores, in front of the caller's array.
bool layout_is_sound(const char *routine, int p, const int *counts, const int *offsets)
{
    for (int v = 0; v < p; v++) {
        if (counts[v] < 0) {
            report_error_text("%s: counts: variable %ld has %ld, below 0\n", routine, (long)v + 1, (long)counts[v]);
            return false;
        }
        if (offsets[v] < 0) {
            report_error_text("%s: offsets: variable %ld has %ld, below 0\n", routine, (long)v + 1, (long)offsets[v]);
            return false;
        }
    }
    return true;
}

// The checks for separate training and new records. Their order matters: columns must be at least
// 2 before columns - 1 is used as the number of variables, and counts and offsets must have passed
// before counts goes on to the record checks. The && chain stops at the first failure. No length
// of phi_values or knot_values is passed in, so the caller must make them long enough for the
// counts and offsets.
bool new_records_are_sound(const double *training_records, int training_rows, int columns, const double *new_records,
                           int new_rows, int new_columns, const int *counts, const int *offsets, int K,
                           const int *type_codes, int k)
{
    if (!classes_and_k_are_sound("donnwrap", K, k)) return false;
    // One column is not a variable, so 2 columns are the fewest that leave a variable to compare.
    // Both sets share counts, offsets and type codes, which is why their widths must agree.
    if (columns < 2 || new_columns != columns) {
        report_error_text("donnwrap: columns %ld and new columns %ld must be equal and at least 2\n", (long)columns,
                          (long)new_columns);
        return false;
    }
    // Zero rows pass here. A negative count must not, because predict_records casts the rows to
    // uint32_t, where -1 would become 4294967295.
    if (training_rows < 0 || new_rows < 0) {
        report_error_text("donnwrap: training rows %ld and new rows %ld must not be negative\n", (long)training_rows,
                          (long)new_rows);
        return false;
    }
    return layout_is_sound("donnwrap", columns - 1, counts, offsets) &&
           records_are_sound("donnwrap", "training records", training_records, training_rows, columns, K, counts,
                             type_codes) &&
           records_are_sound("donnwrap", "new records", new_records, new_rows, columns, K, counts, type_codes);
}

// The checks for leave-one-out, where one set of records serves as both training and new records.
// Unlike the check of separate sets, this one is given the lengths of the score and knot arrays,
// so it can also refuse a layout that runs past their ends.
bool own_records_are_sound(const double *records, int rows, int columns, const int *counts, const int *offsets,
                           int phi_length, int K, const int *type_codes, int knot_length, int k, int largest_k)
{
    const char *routine = "zelmor_leave_one_out";
    if (!classes_and_k_are_sound(routine, K, k)) return false;
    // The run is opened for largest_k and the decisions are made with k, so largest_k may equal k
    // but not be smaller.
    if (largest_k < k || largest_k > largest_k_allowed) {
        report_error_text("%s: largest k %ld is not in %ld .. %ld\n", routine, (long)largest_k, (long)k,
                          largest_k_allowed);
        return false;
    }
    if (columns < 2 || rows < 0) {
        report_error_text("%s: columns %ld must be at least 2 and rows %ld not negative\n", routine, (long)columns,
                          (long)rows);
        return false;
    }
    const int p = columns - 1;
    if (!layout_is_sound(routine, p, counts, offsets)) return false;
    long knots_needed = 0;
    for (int v = 0; v < p; v++) {
        // A variable's scores take the positions from its offset up to offset + count - 1. Offset
        // 4 with count 3 needs 7 scores: a phi_length of 7 passes and 6 is refused. The cast comes
        // before the addition, so the sum is formed in long rather than int.
        if ((long)offsets[v] + counts[v] > phi_length) {
            report_error_text("%s: variable %ld: offset %ld and count %ld do not fit %ld scores\n", routine,
                              (long)v + 1, (long)offsets[v], (long)counts[v], (long)phi_length);
            return false;
        }
        // Only numeric variables have knots. This sum must follow the same rule as the walk
        // through knot_values in predict_records: with counts 3, 2 and 4 and a second variable
        // that is not numeric, 7 knots are needed, not 9.
        if (type_codes[v] == VAR_NUMERIC) knots_needed += counts[v];
    }
    // Spare knots at the end of the array are accepted and stay unused.
    if (knots_needed > knot_length) {
        report_error_text("%s: the numeric variables need %ld knots, not %ld\n", routine, knots_needed,
                          (long)knot_length);
        return false;
    }
    return records_are_sound(routine, "records", records, rows, columns, K, counts, type_codes);
}

// The work of every entry point once its input passed: one search of the new
// records among the training records, in a run of its own opened for
// largest_k (at least k), which the user may interrupt.  With leave_one_out
// the new records are the training records; shares may be null.
void predict_records(double *training_records, int training_rows, int columns, double *new_records, int new_rows,
                     bool leave_one_out, int *counts, int *offsets, double *phi_values, int *prior_code,
                     double *priors, int *class_count, int *type_codes, double *knot_values, double *error_rate,
                     int k, int largest_k, int *store, int *decided, int *verbose_level, double *shares,
                     const ScoreDims *dims = nullptr)
{
    const int K = *class_count;
    const int p = columns - 1;

    // A local object, so the run ends on every way out of this function, including the early
    // return after a failed allocation.
    SearchRunScope search_run;
    Matrix *train = make_matrix((uint32_t)training_rows, (uint32_t)columns, "Training set", STORAGE_REGULAR, ALLOC_NONE);
    // With leave-one-out both names stand for the same Matrix. Assigning its data twice below does
    // no harm, because the callers then pass the same array as training_records and new_records.
    Matrix *fresh = leave_one_out ? train
                                  : make_matrix((uint32_t)new_rows, (uint32_t)columns, "Test set", STORAGE_REGULAR,
                                                ALLOC_NONE);
    Matrix *C = make_matrix(1, (uint32_t)columns, "C", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *prior_matrix = make_matrix((uint32_t)K, (uint32_t)K, "Prior", STORAGE_REGULAR, ALLOC_DATA);
    double **knot_ptrs = nullptr;
    // When an allocation fails the function returns before the search, with the error rate
    // unwritten and no line printed here.
    if (train == nullptr || fresh == nullptr || C == nullptr || prior_matrix == nullptr ||
        alloc_some_double_pointers(&knot_ptrs, (uint32_t)p) != 0)
        return;
    // The matrices were made with ALLOC_NONE and borrow the caller's arrays, which must stay in
    // place until the search has returned.
    train->data = training_records;
    fresh->data = new_records;
    for (int c = 0; c < columns; c++) C->data[c] = 1.0;
    // The priors go on the diagonal, and only the diagonal is written here. For K = 3 they land at
    // positions 0, 4 and 8.
    for (int q = 0; q < K; q++) prior_matrix->data[(size_t)q * K + q] = priors[q];
    long position = 0;
    for (int v = 0; v < p; v++) {
        if (type_codes[v] != VAR_NUMERIC) continue;
        // The knots of the numeric variables lie back to back in variable order, so position moves
        // on only for those. With counts 3, 2 and 4 and a second variable that is not numeric, the
        // first pointer is knot_values, the third is knot_values + 3, and the second is not set
        // here.
        knot_ptrs[v] = knot_values + position;
        position += counts[v];
    }

    // A second, larger k opens the run with its room; the decisions, the
    // shares and the rate are those of the first.  The rate goes back only
    // from a completed search.
    int k_list[2] = {k, largest_k};
    // k_count is 2 only when largest_k exceeds k; callers that pass k for both get a list of one.
    // The fold range starts at 2 and ends at 1, so it is empty. These are variables rather than
    // constants because classify_records takes them by pointer.
    int classify = 0, k_count = largest_k > k ? 2 : 1, left_out = leave_one_out ? 1 : 0, fold_start = 2,
        fold_end = 1;
    // One slot for each possible entry of k_list, so it must grow with that list. The first
    // belongs to k and is the one reported.
    double rates[2] = {0.0, 0.0};
    const int done = classify_records(&classify, train, fresh, C, k_list, &k_count, &left_out, phi_values,
                                      counts, offsets, knot_ptrs, nullptr, prior_code, prior_matrix, rates, nullptr,
                                      store, decided, &fold_start, &fold_end, nullptr, type_codes, class_count,
                                      verbose_level, shares, true, dims);
    // When the search did not complete, call_interrupted tells an interrupt from any other cause;
    // for another cause nothing is printed here.
    if (done) *error_rate = rates[0];
    else if (call_interrupted) Rprintf("Prediction interrupted by the user\n");

    do_nothing(C->data);
    do_nothing(prior_matrix->data);
    do_nothing(knot_ptrs);
}

// donnwrap's and donnshares' work; shares null for donnwrap.
void predict_new_records(double *training_records, int *training_rows, int *columns, double *new_records,
                         int *new_rows, int *new_columns, int *counts, int *offsets, double *phi_values,
                         int *prior_code, double *priors, int *class_count, int *type_codes, double *knot_values,
                         double *error_rate, int *k, int *store, int *decided, int *verbose_level, double *shares,
                         const ScoreDims *dims = nullptr)
{
    if (!new_records_are_sound(training_records, *training_rows, *columns, new_records, *new_rows, *new_columns,
                               counts, offsets, *class_count, type_codes, *k))
        return;
    // k is passed a second time as largest_k, so the run is opened for exactly k and the search
    // gets a single k.
    predict_records(training_records, *training_rows, *columns, new_records, *new_rows, false, counts, offsets,
                    phi_values, prior_code, priors, class_count, type_codes, knot_values, error_rate, *k, *k, store,
                    decided, verbose_level, shares, dims);
}

// The dimensions of a routine that takes several: their count and weights,
// and every variable's block within one score vector.
bool dims_are_sound(const char *routine, int dims, const double *weights, int p, const int *counts,
                    const int *offsets, int phi_length)
{
    // Checked before the loop over the weights, which reads dims of them.
    if (dims < 1 || dims > largest_class_count) {
        report_error_text("%s: dims %ld is not in 1 .. %ld\n", routine, (long)dims, largest_class_count);
        return false;
    }
    // The condition is written as a negated range so that NaN is refused too: its comparisons are
    // false, so the range test fails. Zero, negative and infinite weights fail the same test.
    for (int j = 0; j < dims; j++)
        if (!(weights[j] > 0.0 && weights[j] < HUGE_VAL)) {
            report_error_text("%s: dim_weights[%ld] is %f, not above 0 and finite\n", routine, (long)j + 1,
                              weights[j]);
            return false;
        }
    // phi_length is the length of one score vector, not of all dims together, so each variable's
    // block must fit within it. For separate training and new records this is the only check of
    // the blocks' upper ends.
    for (int v = 0; v < p; v++)
        if (counts[v] < 0 || offsets[v] < 0 || (long)offsets[v] + counts[v] > phi_length) {
            report_error_text("%s: variable %ld: offset %ld and count %ld do not fit %ld scores\n", routine,
                              (long)v + 1, (long)offsets[v], (long)counts[v], (long)phi_length);
            return false;
        }
    return true;
}

}  // namespace

// The pointers are read inside the guarded call, after the guard has taken over. There is no
// status argument, and the result of run_core_call is not passed on; zelmor_last_call reports how
// the call ended. The unnamed pointer is ignored but holds its place in the argument order.
void donnwrap(double *training_records, int *training_rows, int *columns, double *new_records,
              int *new_rows, int *new_columns, int *counts, int *offsets, void *,
              double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
              double *knot_values, double *error_rate, int *k, int *store, int *decided,
              int *verbose_level)
{
    run_core_call("donnwrap", [&] {
        predict_new_records(training_records, training_rows, columns, new_records, new_rows, new_columns, counts,
                            offsets, phi_values, prior_code, priors, class_count, type_codes, knot_values,
                            error_rate, k, store, decided, verbose_level, nullptr);
    });
}

// Takes the same path and the same checks as donnwrap, and differs in handing the caller's shares
// array to the search instead of null.
void donnshares(double *training_records, int *training_rows, int *columns, double *new_records,
                int *new_rows, int *new_columns, int *counts, int *offsets, void *,
                double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
                double *knot_values, double *error_rate, int *k, int *store, int *decided,
                int *verbose_level, double *shares)
{
    run_core_call("donnshares", [&] {
        predict_new_records(training_records, training_rows, columns, new_records, new_rows, new_columns, counts,
                            offsets, phi_values, prior_code, priors, class_count, type_codes, knot_values,
                            error_rate, k, store, decided, verbose_level, shares);
    });
}

// The same array goes in as training and as new records, with the leave-one-out flag set. A
// largest_k above k gives the run more room without changing which k the decisions and the rate
// belong to.
void zelmor_leave_one_out(double *records, int *rows, int *columns, int *counts, int *offsets,
                          double *phi_values, int *phi_length, int *prior_code, double *priors,
                          int *class_count, int *type_codes, double *knot_values, int *knot_length,
                          double *error_rate, int *k, int *largest_k, int *decided, double *shares,
                          int *verbose_level)
{
    run_core_call("zelmor_leave_one_out", [&] {
        if (!own_records_are_sound(records, *rows, *columns, counts, offsets, *phi_length, *class_count, type_codes,
                                   *knot_length, *k, *largest_k))
            return;
        // This entry point has no store argument, so the value is fixed at 1. It needs a variable
        // because predict_records takes a pointer.
        int store = 1;
        predict_records(records, *rows, *columns, records, *rows, true, counts, offsets, phi_values, prior_code,
                        priors, class_count, type_codes, knot_values, error_rate, *k, *largest_k, &store, decided,
                        verbose_level, shares);
    });
}

void zelmor_shares_dims(double *training_records, int *training_rows, int *columns, double *new_records,
                        int *new_rows, int *new_columns, int *counts, int *offsets, void *,
                        double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
                        double *knot_values, double *error_rate, int *k, int *store, int *decided,
                        int *verbose_level, double *shares, int *phi_length, int *dims, double *dim_weights)
{
    run_core_call("zelmor_shares_dims", [&] {
        // The dimensions are checked before columns is. With columns at 1 the loop over the
        // variables does not run, and new_records_are_sound then refuses the call. The blocks'
        // upper ends must be checked here, since the later checks are not given phi_length.
        if (!dims_are_sound("zelmor_shares_dims", *dims, dim_weights, *columns - 1, counts, offsets, *phi_length))
            return;
        // Passed down by address, so it must live until the search has returned, as it does by
        // being local to this call.
        const ScoreDims score_dims{*dims, (size_t)*phi_length, dim_weights};
        predict_new_records(training_records, training_rows, columns, new_records, new_rows, new_columns, counts,
                            offsets, phi_values, prior_code, priors, class_count, type_codes, knot_values,
                            error_rate, k, store, decided, verbose_level, shares, &score_dims);
    });
}

void zelmor_leave_one_out_dims(double *records, int *rows, int *columns, int *counts, int *offsets,
                               double *phi_values, int *phi_length, int *prior_code, double *priors,
                               int *class_count, int *type_codes, double *knot_values, int *knot_length,
                               double *error_rate, int *k, int *largest_k, int *decided, double *shares,
                               int *verbose_level, int *dims, double *dim_weights)
{
    run_core_call("zelmor_leave_one_out_dims", [&] {
        // The order lets the dimension checks rely on columns being at least 2. The || stops at
        // the first check that fails, so the second adds no line of its own after a refusal by the
        // first.
        if (!own_records_are_sound(records, *rows, *columns, counts, offsets, *phi_length, *class_count, type_codes,
                                   *knot_length, *k, *largest_k) ||
            !dims_are_sound("zelmor_leave_one_out_dims", *dims, dim_weights, *columns - 1, counts, offsets,
                            *phi_length))
            return;
        const ScoreDims score_dims{*dims, (size_t)*phi_length, dim_weights};
        int store = 1;
        // Differs from the search of zelmor_leave_one_out only in the last argument, which is null
        // there.
        predict_records(records, *rows, *columns, records, *rows, true, counts, offsets, phi_values, prior_code,
                        priors, class_count, type_codes, knot_values, error_rate, *k, *largest_k, &store, decided,
                        verbose_level, shares, &score_dims);
    });
}
