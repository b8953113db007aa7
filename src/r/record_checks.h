// Checks of the records that an entry point from R hands to a classifier: a
// class or category code outside its range would send the classifier outside
// its arrays, so every record is checked before anything is built.
#ifndef ZELMOR_R_RECORD_CHECKS_H
#define ZELMOR_R_RECORD_CHECKS_H

#include <climits>
#include <cmath>

// The K x K matrices must stay addressable with 32-bit sizes; the slot count
// of the search (largest k + 15) must stay an int.
constexpr long largest_class_count = 65535;
constexpr long largest_k_allowed = INT_MAX - 15;

// Whether x is a whole number from 0 to top.
bool whole_in_range(double x, long top);

// Every record's class is a whole number in 0 .. K-1 and every categorical
// value a whole number in 0 .. count-1; categorical values below
// missing_below are missing and pass.  Otherwise prints one line naming the
// routine, the argument, the row and column (from 1, as in R; the class
// column too when class_column_named) and the value, and returns false.
bool records_are_sound(const char *routine, const char *argument, const double *records, int rows, int columns,
                       int K, const int *counts, const int *type_codes, double missing_below = -INFINITY,
                       bool class_column_named = false);

#endif
