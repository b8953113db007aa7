// Classifies new records with the matrices of a discriminant fit, called from
// R through .C.
#ifndef ZELMOR_R_DISCRIMINANT_ENTRY_H
#define ZELMOR_R_DISCRIMINANT_ENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

// records: rows of (class, one value per variable of the model), row-major.
// eigenvalues (K), eigenvectors (K x K, eigenvector j in row j) and the
// "W inv M" matrix (w_rows x K) are those the fit kept; counts, offsets and
// type codes describe the model's variables, knot_values holds the knots of
// its numeric variables one variable after another.  dims, centres (K x dims)
// and spread (dims x dims) are where the fit found the classes, class_rule
// (class_rule_length(K, dims): the rule, the temperature, each class's own
// spread) how it measures distances to them, priors (K) the class priors.  Refuses bad input with one line and writes nothing;
// otherwise writes each record's class, its class probabilities (rows x K)
// and the error rate against the records' class column.
void zelmor_discriminant(double *records, int *rows, int *columns, int *class_count, double *eigenvalues,
                         double *eigenvectors, double *w_inv_m, int *w_rows, int *counts, int *offsets,
                         int *type_codes, double *knot_values, int *decided, double *error_rate,
                         int *verbose_level, int *dims, double *centres, double *spread, double *priors,
                         double *shares, double *class_rule);

#ifdef __cplusplus
}
#endif

#endif
