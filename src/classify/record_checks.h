// Checks of the records that an entry point from R hands to a classifier: a
// class or category code outside its range would send the classifier outside
// its arrays, so every record is checked before anything is built.
#ifndef ZELMOR_CLASSIFY_RECORD_CHECKS_H
#define ZELMOR_CLASSIFY_RECORD_CHECKS_H

// Whether x is a whole number from 0 to top.
bool whole_in_range(double x, long top);

// Every record's class is a whole number in 0 .. K-1 and every categorical
// value a whole number in 0 .. count-1.  Otherwise prints one line naming the
// routine, the argument, the row and column (from 1, as in R) and the value,
// and returns false.
bool records_are_sound(const char *routine, const char *argument, const double *records, int rows, int columns,
                       int K, const int *counts, const int *type_codes);

#endif
