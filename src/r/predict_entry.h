// The prediction entry points: classify records with the scores, knots and
// k of a fit, called from R through .C.  donnwrap takes new records;
// zelmor_leave_one_out classifies the training records themselves, each by
// the others.
#ifndef ZELMOR_R_PREDICT_ENTRY_H
#define ZELMOR_R_PREDICT_ENTRY_H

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

// Every training record classified by the others, as a fit without a test
// set classifies its training rows: a record is never its own neighbour.
// The arguments are donnshares's without the new records, and with the
// lengths of the score vector and of the knot array, which every variable's
// block and every numeric variable's knots must fit.  largest_k (at least k)
// is the largest k of the fit's search: its neighbour lists had room for
// that many neighbours and fifteen more, which bounds how many neighbours
// tied with the k-th join a vote, so the same room gives the fit's votes.
// Refuses bad input with one line and writes nothing; otherwise writes each
// record's decided class and shares (as donnshares does) and the error rate
// against the records' class column.
void zelmor_leave_one_out(double *records, int *rows, int *columns, int *counts, int *offsets,
                          double *phi_values, int *phi_length, int *prior_code, double *priors,
                          int *class_count, int *type_codes, double *knot_values, int *knot_length,
                          double *error_rate, int *k, int *largest_k, int *decided, double *shares,
                          int *verbose_level);

// donnshares and zelmor_leave_one_out over several score dimensions: phi
// holds *dims score vectors of *phi_length each (vector j from j *
// *phi_length), and dimension j's terms weigh dim_weights[j] (each above 0
// and finite).  One dimension of weight 1 is donnshares's and
// zelmor_leave_one_out's distance; they check and write as those do.
void zelmor_shares_dims(double *training_records, int *training_rows, int *columns, double *new_records,
                        int *new_rows, int *new_columns, int *counts, int *offsets, void *unused,
                        double *phi_values, int *prior_code, double *priors, int *class_count, int *type_codes,
                        double *knot_values, double *error_rate, int *k, int *store, int *decided,
                        int *verbose_level, double *shares, int *phi_length, int *dims, double *dim_weights);
void zelmor_leave_one_out_dims(double *records, int *rows, int *columns, int *counts, int *offsets,
                               double *phi_values, int *phi_length, int *prior_code, double *priors,
                               int *class_count, int *type_codes, double *knot_values, int *knot_length,
                               double *error_rate, int *k, int *largest_k, int *decided, double *shares,
                               int *verbose_level, int *dims, double *dim_weights);

#ifdef __cplusplus
}
#endif

#endif
