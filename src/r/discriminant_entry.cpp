/*
 * Takes the arrays R hands over through .C, checks them, and classifies the records with a model
 * fitted earlier. The entry point runs classify under run_core_call; classify first lets
 * input_is_sound refuse bad arguments, then wraps the caller's arrays in Matrix records without
 * copying them and calls discriminant_classes. Part of the model travels as arguments and part
 * through globals of the fit state, which must therefore be set before that call. Classes, class
 * probabilities and the error rate end up in R's own arrays.
 */
#include "r/discriminant_entry.h"

#include <cmath>

#include <R.h>

#include "classify/discriminant.h"
#include "r/record_checks.h"
#include "state/fit_state.h"
#include "matrix/matrix.h"
#include "r/entry_guard.h"

namespace {

bool input_is_sound(const double *records, int rows, int columns, int K, int w_rows, const int *counts,
                    const int *offsets, const int *type_codes, int dims, const double *class_rule)
{
    // K comes first because later checks and the matrix sizes depend on it.
    if (K < 1 || K > largest_class_count) {
        report_error_text("zelmor_discriminant: class count %ld is not in 1 .. %ld\n", (long)K, largest_class_count);
        return false;
    }
    if (columns < 1 || rows < 0 || w_rows < 0) {
        report_error_text("zelmor_discriminant: columns %ld must be at least 1, rows %ld and W inv M rows %ld "
                          "not negative\n", (long)columns, (long)rows, (long)w_rows);
        return false;
    }
    // Every score a variable can reach must lie inside a row of W inv M.
    for (int v = 0; v < columns - 1; v++) {
        // A variable owns the rows offset to offset + count - 1: offset 3 with count 4 uses rows 3
        // to 6 and needs w_rows to be at least 7.
        if (counts[v] < 0 || offsets[v] < 0 || (long)offsets[v] + counts[v] > w_rows) {
            report_error_text("zelmor_discriminant: variable %ld: offset %ld and count %ld do not fit %ld scores\n",
                              (long)v + 1, (long)offsets[v], (long)counts[v], (long)w_rows);
            return false;
        }
    }
    const int expected = discriminant_dimensions(K, w_rows);
    if (dims != expected) {
        report_error_text("zelmor_discriminant: %ld dimensions given where %ld classify\n", (long)dims,
                          (long)expected);
        return false;
    }
    // NaN is refused in both places, as it equals neither spread code and is not greater than 0.
    // Infinity passes the comparison with 0 and is stopped by isfinite.
    if (!(class_rule[0] == SPREAD_POOLED || class_rule[0] == SPREAD_PER_CLASS) ||
        !(class_rule[1] > 0.0 && std::isfinite(class_rule[1]))) {
        report_error_text("zelmor_discriminant: the class rule %g and temperature %g are not a rule's\n",
                          class_rule[0], class_rule[1]);
        return false;
    }
    return records_are_sound("zelmor_discriminant", "records", records, rows, columns, K, counts, type_codes);
}

void classify(double *records, int *rows, int *columns, int *class_count, double *eigenvalues,
              double *eigenvectors, double *w_inv_m, int *w_rows, int *counts, int *offsets, int *type_codes,
              double *knot_values, int *decided, double *error_rate, int *verbose_level, int *dims,
              double *centres, double *spread, double *priors, double *shares, double *class_rule)
{
    const int K = *class_count;
    const int p = *columns - 1;
    if (!input_is_sound(records, *rows, *columns, K, *w_rows, counts, offsets, type_codes, *dims, class_rule)) return;

    // The four ALLOC_NONE matrices get the caller's arrays below. The priors matrix needs storage
    // of its own, cleared, because R passes only its diagonal.
    Matrix *data = make_matrix((uint32_t)*rows, (uint32_t)*columns, "Test set", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *values = make_matrix((uint32_t)K, 1, "Orig. Vals", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *vectors = make_matrix((uint32_t)K, (uint32_t)K, "Orig. E-vecs", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *coefficients = make_matrix((uint32_t)*w_rows, (uint32_t)K, "W inv M", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *prior_matrix = make_matrix((uint32_t)K, (uint32_t)K, "Priors", STORAGE_REGULAR, ALLOC_ZERO);
    double **knot_ptrs = nullptr;
    int *states = nullptr;
    if (data == nullptr || values == nullptr || vectors == nullptr || coefficients == nullptr || prior_matrix == nullptr ||
        alloc_some_double_pointers(&knot_ptrs, (uint32_t)p) != 0 || alloc_some_ints(&states, (uint32_t)p) != 0)
        return;
    data->data = records;
    values->data = eigenvalues;
    vectors->data = eigenvectors;
    coefficients->data = w_inv_m;
    // With K = 3, prior 1 lands at 1 * 3 + 1 = 4, the middle of the diagonal.
    for (int q = 0; q < K; q++) prior_matrix->data[(size_t)q * K + q] = priors[q];
    // A record whose class the classifier does not write keeps -1.
    for (int r = 0; r < *rows; r++) decided[r] = -1;
    // knot_values holds knots of numeric variables only, so position moves on for those alone:
    // with counts 3, 2, 4 and a non-numeric second variable, the knots start at 0 and 3.
    long position = 0;
    for (int v = 0; v < p; v++) {
        states[v] = v;   // every variable given is in the model, in this order
        if (type_codes[v] != VAR_NUMERIC) continue;
        knot_ptrs[v] = knot_values + position;
        position += counts[v];
    }

    // The classifier reads the model and its settings from the fit state.
    am_i_in = states;
    increase = type_codes;
    verbose = *verbose_level;
    xval_indices = nullptr;
    double rate = 0.0;
    DiscriminantSpread given;
    given.classes = K;
    given.dims = *dims;
    given.centres = centres;
    given.factor = spread;
    given.rule = class_rule;
    // The rate goes through a local, so an exception in the classifier leaves error_rate as R
    // passed it, while decided has already been overwritten with -1.
    discriminant_classes(data, values, vectors, coefficients, counts, offsets, p, p, knot_ptrs, nullptr,
                         prior_matrix, &rate, nullptr, 0, decided, &given, nullptr, shares);
    *error_rate = rate;

    free_matrix(prior_matrix);
    do_nothing(knot_ptrs);
    do_nothing(states);
}

}  // namespace

void zelmor_discriminant(double *records, int *rows, int *columns, int *class_count, double *eigenvalues,
                         double *eigenvectors, double *w_inv_m, int *w_rows, int *counts, int *offsets,
                         int *type_codes, double *knot_values, int *decided, double *error_rate,
                         int *verbose_level, int *dims, double *centres, double *spread, double *priors,
                         double *shares, double *class_rule)
{
    run_core_call("zelmor_discriminant", [&] {
        classify(records, rows, columns, class_count, eigenvalues, eigenvectors, w_inv_m, w_rows, counts, offsets,
                 type_codes, knot_values, decided, error_rate, verbose_level, dims, centres, spread, priors,
                 shares, class_rule);
    });
}
