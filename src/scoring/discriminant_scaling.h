// Discriminant scaling: the class-space eigenproblem that replaces the
// category-space one when classification is not 1.
#ifndef ZELMOR_SCORING_DISCRIMINANT_SCALING_H
#define ZELMOR_SCORING_DISCRIMINANT_SCALING_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Set up by every unpermuted solution, reused by the permuted ones of the
// same candidate.  The reduced basis keeps the category columns listed in
// the index list (all but the first column of each variable in play after
// the first one).
extern int *basis_index_list;
extern int basis_index_count;
extern Matrix *reduced_w;          // W on the basis columns, then its inverse
extern Matrix *inverse_product;    // W^-1 M', columns by classes
extern Matrix *class_sum_block;    // M: class sums of the basis columns, classes by columns
extern Matrix *class_space;        // S, classes by classes; its eigenvectors after dsyev

// 1, or -1 when the inversion fails (nothing is written to the results then).
int do_the_discriminant_thing(int permutation_number, Matrix *eigenvalues, Matrix *eigenvecs,
                              Matrix *w_inv_m, Matrix *prior_matrix, int candidate, int variables,
                              int variables_in_play, int cat_total, int reduced_basis, int *types);
// Column j divided (multiplied) by the square root of prior (j, j).
int divide_by_root_prior(Matrix *A, Matrix *P);
int multiply_by_root_prior(Matrix *A, Matrix *P);

#ifdef __cplusplus
}

// Releases the scratch the scaling keeps between solutions (a fit has ended).
void release_discriminant_scratch();

struct SolutionLayout;
// do_the_discriminant_thing with the layout of the tables given, as a
// solution has it.
int discriminant_scaling(int permutation_number, Matrix *eigenvalues, Matrix *eigenvecs, Matrix *w_inv_m,
                         Matrix *prior_matrix, int candidate, int variables, int variables_in_play, int cat_total,
                         int reduced_basis, int *types, const SolutionLayout &layout);
#endif

#endif
