// Discriminant classification: records go to the class whose scores in the
// discriminant dimensions are nearest, each dimension weighted by one minus
// its eigenvalue.
#ifndef ZELMOR_CLASSIFY_DISCRIMINANT_H
#define ZELMOR_CLASSIFY_DISCRIMINANT_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Classifies every record (every one of the fold range during a fold) and
// stores the plain or cost-weighted error rate; counts into misclass when it
// is given.  The coefficient matrix is the "W inv M" of the discriminant
// scaling; a non-zero expand says it lacks the first category column of every
// variable in play but the first.  Returns 1.
int do_discriminant(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                    int *counts, int *offsets, int in_play, int variable_count, double **knots,
                    Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                    int expand);
// do_discriminant that also writes the class assigned to each record into
// assigned_classes (indexed by record row; rows outside the fold range keep
// what they held), unless it is null.
int discriminant_classes(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                         int *counts, int *offsets, int in_play, int variable_count, double **knots,
                         Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                         int expand, int *assigned_classes);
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
#endif

#endif
