// The scoring work matrices (one set per variable set being scored), the
// category-column count and two small matrix helpers of the scoring code.
#ifndef ZELMOR_SCORING_WORK_MATRICES_H
#define ZELMOR_SCORING_WORK_MATRICES_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// e = category total of the variables in play, C = number of classes.
extern Matrix *w;                       // "W", e x e
extern Matrix *global_copy_of_w;        // "Global W", e x e
extern Matrix *u;                       // "U", e x e; the eigenvectors after a solve
extern Matrix *global_copy_of_u;        // "Global U", e x e
extern Matrix *original_margin_holder;  // "Margin holder", C+1 x e
extern Matrix *permuted_margin_holder;  // "Permuted holder", C+1 x e

// Result slots the selection hands to prepare_eigen_matrices.
extern Matrix *original_eigenvalues;
extern Matrix *original_eigenvectors;
extern Matrix *eigenvalues_real;
extern Matrix *eigenvectors;

// Makes the work matrices and the result matrices for e category columns and
// C classes: fresh zeroed records each time.  With first_solution clear the
// arrays of the previous set (made earlier in the same call from R) are
// reused where large enough, so a selection run holds one set's worth.
int prepare_eigen_matrices(Matrix **eigenvalues, Matrix **eigenvecs, Matrix **w_inv_m,
                           Matrix **best_w_inv_m, Matrix **permuted_eigenvalues,
                           Matrix **permuted_eigenvectors, Matrix **best_eigenvec,
                           int classification_code, int first_solution, int classes, int cat_total);
// Work space of at least count doubles for the eigen solves of the current
// set; kept like the set's arrays, so a run does not pile up one per solve.
// Null when it cannot be obtained.
double *solver_work_space(uint32_t count);

void count_them_cats(int n, int *cat_total, int *ordered_count, int *numeric_count,
                     int *ordered_cats, Matrix *flags, int *types);
int resize_matrix(Matrix **slot, int nrow, int ncol);
void matrix_element_divide(Matrix *result, Matrix *numerator, Matrix *denominator);

#ifdef __cplusplus
}
#endif

#endif
