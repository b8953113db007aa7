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
// C classes, over arrays kept from one set and run of a fit to the next (the
// records too: each call reshapes the same ones).  The small matrices come
// zeroed, and W in a run's first set (first_solution set); otherwise W, U
// and their copies are zeroed when a solution first needs them
// (zero_tables_for_solution), and the eigenvectors are written whole by the
// solutions that give them.
int prepare_eigen_matrices(Matrix **eigenvalues, Matrix **eigenvecs, Matrix **w_inv_m,
                           Matrix **best_w_inv_m, Matrix **permuted_eigenvalues,
                           Matrix **permuted_eigenvectors, Matrix **best_eigenvec,
                           int classification_code, int first_solution, int classes, int cat_total);
// Before a solution's first write into W: zeroes it where that is still due,
// and with `dense` (a solution that forms U) U and the copies too.
void zero_tables_for_solution(bool dense);
// Lets the kept arrays go (a fit has ended).
void release_work_matrices();
// Work space of at least count doubles for the eigen solves, kept like the
// sets' arrays.  Null when it cannot be obtained.
double *solver_work_space(uint32_t count);

void count_them_cats(int n, int *cat_total, int *ordered_count, int *numeric_count,
                     int *ordered_cats, Matrix *flags, int *types);
// Reshapes *slot (made when null); a work matrix keeps its array when it is
// large enough, any other gets a new one when its shape changes.
int resize_matrix(Matrix **slot, int nrow, int ncol);
void matrix_element_divide(Matrix *result, Matrix *numerator, Matrix *denominator);

#ifdef __cplusplus
}
#endif

#endif
