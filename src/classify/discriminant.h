// Discriminant classification: every record is scored in the discriminant
// dimensions (all but the last, the constant's), and goes to the class whose
// centre is nearest once the distances are standardised by the within-class
// spread of the training rows' scores (pooled, or, where the fit's setting
// lets the rows' leave-one-out classification choose, each class's own where
// it shows it better), the class prior counting as in a linear or quadratic
// discriminant.
#ifndef ZELMOR_CLASSIFY_DISCRIMINANT_H
#define ZELMOR_CLASSIFY_DISCRIMINANT_H

#include "matrix/matrix.h"

#ifdef __cplusplus
#include "classify/discriminant_spread.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Classifies every record (every one of the fold range during a fold) and
// stores the plain or cost-weighted error rate; counts into misclass when it
// is given.  The coefficient matrix is the "W inv M" of the discriminant
// scaling; a non-zero expand says it lacks the first category column of every
// variable in play but the first.  The class centres and the spread come from
// the fit's training rows outside the fold range (from the records
// themselves outside a fit).  Returns 1.
int do_discriminant(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                    int *counts, int *offsets, int in_play, int variable_count, double **knots,
                    Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                    int expand);
// A record's score (from its column 1) in the dimension whose full score row is given,
// over the variables in the model.
double sum_of_phis(int variable_count, double *phi_row, int *counts, int *offsets, double **knots,
                   double *record);
// Inserts one value before the scores of every variable in play but the
// first: fill_values[v] for variable v, or 0 without fill values.  1, or 0
// when the rows do not fit.
int expand_vector(Matrix *full_row, Matrix *short_row, int number_inserted, int variable_count,
                  int *offsets, double *fill_values);

#ifdef __cplusplus
}

// How many dimensions classify with K classes and s full score columns.
int discriminant_dimensions(int classes, int score_columns);

// Whether a cost matrix also divides each class's distance by the first
// cost off the diagonal of its row (true, as for ord), or only weighs the
// errors (false: the decisions stay those without costs).  Set by every fit.
extern bool costs_divide_distances;

// do_discriminant with more to give and take, each of them optional (null):
// the class assigned to each record (indexed by record row; rows outside
// the fold range keep what they held); a spread to classify with instead of
// learning one from the training rows; where to keep the spread learned; and
// each record's class probabilities (rows x K: prior x exp(-d^2 / 2t), t the
// spread's temperature, normalised, then mixed with a share
// discriminant_floor of the normalised priors).
int discriminant_classes(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                         int *counts, int *offsets, int in_play, int variable_count, double **knots,
                         Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                         int expand, int *assigned_classes, const DiscriminantSpread *given,
                         DiscriminantSpread *learned, double *shares);
#endif

#endif
