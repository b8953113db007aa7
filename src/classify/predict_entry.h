// The prediction entry point: classifies new records with the scores, knots
// and k of a fit, called from R through .C with twenty arguments.
#ifndef ZELMOR_CLASSIFY_PREDICT_ENTRY_H
#define ZELMOR_CLASSIFY_PREDICT_ENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

// Refuses bad input with one line (argument, row, value) and writes nothing.
// Otherwise writes the error rate of the new records against their class
// column and, when *store is 1, the decided class of each new record.
void donnwrap(double *training_records, int *training_rows, int *columns, double *new_records,
              int *new_rows, int *new_columns, int *counts, int *offsets, void *unused,
              double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
              double *knot_values, double *error_rate, int *k, int *store, int *decided,
              int *verbose_level);

// donnwrap, which it is in every respect (checks, messages, outputs), and
// besides the vote shares of every new record: shares holds new rows x K
// doubles, row-major (record r, class c at r * K + c).  A record's shares
// are the prior-weighted votes of its widened neighbour list for k (the
// votes that decide its class) divided by their sum, so the class decided
// is always one of largest share; a record whose votes sum to 0 gets NaN for
// every class.  Nothing is written where donnwrap writes nothing.
void donnshares(double *training_records, int *training_rows, int *columns, double *new_records,
                int *new_rows, int *new_columns, int *counts, int *offsets, void *unused,
                double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
                double *knot_values, double *error_rate, int *k, int *store, int *decided,
                int *verbose_level, double *shares);

#ifdef __cplusplus
}
#endif

#endif
