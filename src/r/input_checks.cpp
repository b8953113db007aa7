/*
 * Refuses unsuitable fit arguments before the fit uses them as sizes or indices. The checks build
 * on one another: sizes first, then category counts, then knots, and the two record tables last.
 * Nothing is modified, and the first problem found ends the check with one printed line.
 */
#include "r/input_checks.h"

#include <climits>
#include <cmath>

#include <R.h>

#include "r/record_checks.h"
#include "state/fit_state.h"
#include "support/alloc.h"

namespace {

// The e x e work matrices must stay addressable with 32-bit sizes.
constexpr long largest_category_total = 65535;

// Relies on sizes_are_sound having established at least one variable. The class column has no
// entry in cats_in_var, hence the minus one.
bool counts_are_sound(const FitArguments &a)
{
    const int V = a.number_of_columns - 1;
    long total = 0;
    for (int i = 0; i < V; i++) {
        if (a.cats_in_var[i] < 1) {
            report_error_text("ord: cats_in_var[%ld] is %ld; every variable needs at least 1 category or knot\n",
                              (long)i + 1, (long)a.cats_in_var[i]);
            return false;
        }
        total += a.cats_in_var[i];
    }
    // 65535 squared is 4294836225, just below 2^32 = 4294967296; with a total of 65536 the square
    // would wrap to 0 in 32 bits.
    if (total > largest_category_total) {
        report_error_text("ord: cats_in_var sums to %ld categories and knots, above %ld\n", total,
                          largest_category_total);
        return false;
    }
    return true;
}

// knot_values holds the knots of numeric variables only, one variable after another, so position
// advances across variables while q restarts at 0.
bool knots_are_sound(const FitArguments &a)
{
    const int V = a.number_of_columns - 1;
    long position = 0;
    for (int i = 0; i < V; i++) {
        if (a.increase[i] != VAR_NUMERIC) continue;
        for (int q = 0; q < a.cats_in_var[i]; q++, position++) {
            const double t = a.knot_values[position];
            // Must precede the order test: a NaN compares false with everything and would pass it.
            if (!std::isfinite(t)) {
                report_error_text("ord: knot_values[%ld] (variable %ld, knot %ld) is %g, not finite\n",
                                  position + 1, (long)i + 1, (long)q + 1, t);
                return false;
            }
            // The test on q keeps a variable's first knot from being compared with the last knot
            // of the variable before: 1, 5 followed by 2, 3 is accepted. Equal neighbouring knots
            // pass as well.
            if (q > 0 && t < a.knot_values[position - 1]) {
                report_error_text("ord: knot_values[%ld] (variable %ld, knot %ld) is %g, below the knot before it\n",
                                  position + 1, (long)i + 1, (long)q + 1, t);
                return false;
            }
        }
    }
    return true;
}

// Rows and columns count from 1 and include the class column, as the
// caller's matrix has them; missing categories pass.
bool rows_are_sound(const char *argument, const double *rows, int n, const FitArguments &a)
{
    return records_are_sound("ord", argument, rows, n, a.number_of_columns, a.number_of_classes, a.cats_in_var,
                             a.increase, missing_max, true);
}

bool sizes_are_sound(const FitArguments &a)
{
    if (a.train_n < 1) {
        report_error_text("ord: train_n is %ld; at least 1 training row is needed\n", (long)a.train_n);
        return false;
    }
    if (a.number_of_columns < 2) {
        report_error_text("ord: number_of_columns is %ld; the class and at least 1 variable are needed\n",
                          (long)a.number_of_columns);
        return false;
    }
    if (a.test_n < 0) {
        report_error_text("ord: test_n is %ld, below 0\n", (long)a.test_n);
        return false;
    }
    if (a.number_of_classes < 1 || a.number_of_classes > largest_class_count) {
        report_error_text("ord: number_of_classes is %ld, not in 1 .. %ld\n", (long)a.number_of_classes,
                          largest_class_count);
        return false;
    }
    if (a.k_len < 1) {
        report_error_text("ord: k_len is %ld; at least 1 k is needed\n", (long)a.k_len);
        return false;
    }
    // k_len is known to be at least 1 here, so k_list has an element to read.
    for (int j = 0; j < a.k_len; j++)
        if (a.k_list[j] < 1 || a.k_list[j] > largest_k_allowed) {
            report_error_text("ord: k_list[%ld] is %ld, not in 1 .. %ld\n", (long)j + 1, (long)a.k_list[j],
                              largest_k_allowed);
            return false;
        }
    // The ridge matters only when classification is 1; for other values it is not looked at.
    // Infinity and NaN are refused along with zero and negative values.
    if (a.classification == 1 && !(std::isfinite(a.ridge) && a.ridge > 0.0)) {
        report_error_text("ord: ridge is %g; the neighbour route needs a finite ridge above 0\n", a.ridge);
        return false;
    }
    return true;
}

}  // namespace

bool fit_input_is_sound(const FitArguments &a)
{
    // The order is essential, because && stops at the first failure: the later checks index arrays
    // with counts that the earlier ones have validated. A test_n of 0 is allowed.
    return sizes_are_sound(a) && counts_are_sound(a) && knots_are_sound(a) &&
           rows_are_sound("training_data", a.training_data, a.train_n, a) &&
           rows_are_sound("test_data", a.test_data, a.test_n, a);
}
