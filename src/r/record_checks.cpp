/*
 * Walks the records row by row and stops at the first class or category code outside its range, so
 * one message at most is printed.
 */
#include "r/record_checks.h"

#include <cmath>
#include <cstddef>

#include "state/fit_state.h"
#include "support/alloc.h"

// With top 2, the values 0, 1 and 2 pass, while 2.5, 3, -1 and NaN fail.
bool whole_in_range(double x, long top) { return std::isfinite(x) && x == std::trunc(x) && x >= 0 && x <= top; }

bool records_are_sound(const char *routine, const char *argument, const double *records, int rows, int columns,
                       int K, const int *counts, const int *type_codes, double missing_below, bool class_column_named)
{
    for (int r = 0; r < rows; r++) {
        const double *record = records + (size_t)r * columns;
        if (!whole_in_range(record[0], K - 1L)) {
            report_error_text("%s: %s row %ld%s: class %g is not a whole number in 0 .. %ld\n", routine, argument,
                              (long)r + 1, class_column_named ? ", column 1" : "", record[0], K - 1L);
            return false;
        }
        for (int v = 0; v < columns - 1; v++) {
            const double x = record[v + 1];
            // A NaN category is not below missing_below, so it goes on to the range check and is
            // refused. The default of -INFINITY lets no value count as missing.
            if (type_codes[v] == VAR_NUMERIC || x < missing_below) continue;
            if (!whole_in_range(x, counts[v] - 1L)) {
                report_error_text("%s: %s row %ld, column %ld: category %g is not a whole number in 0 .. %ld\n",
                                  routine, argument, (long)r + 1, (long)v + 2, x, counts[v] - 1L);
                return false;
            }
        }
    }
    return true;
}
