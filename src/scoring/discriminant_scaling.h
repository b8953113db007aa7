// Discriminant scaling: the class-space eigenproblem that replaces the
// category-space one when classification is not 1.
#ifndef ZELMOR_SCORING_DISCRIMINANT_SCALING_H
#define ZELMOR_SCORING_DISCRIMINANT_SCALING_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

int do_the_discriminant_thing(int permutation_number, Matrix *eigenvalues, Matrix *eigenvecs,
                              Matrix *w_inv_m, Matrix *prior_matrix, int candidate, int variables,
                              int variables_in_play, int cat_total, int reduced_basis, int *types);
int divide_by_root_prior(Matrix *A, Matrix *P);
int multiply_by_root_prior(Matrix *A, Matrix *P);

#ifdef __cplusplus
}
#endif

#endif
