// Scores by the generalized eigenproblem U v = lambda (W + ridge I) v: one
// solution (unpermuted, or with the candidate's values shuffled among the
// rows) for the variables in play, and the writing of scores into a column.
#ifndef ZELMOR_SCORING_EIGEN_SCORES_H
#define ZELMOR_SCORING_EIGEN_SCORES_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the margins, the priors and W, then solves (classification 1) or
// hands over to the discriminant scaling.  1 for a solution, 0 on failure or
// with release_only set.  ridge_unused: the solve uses the fit state's ridge.
// cat_total is the width of the tables the caller prepared: the category
// columns, and one more for an all-numeric set's constant column.
//
// With fewer classes C than columns e, none of them empty, and no ordered
// variable in play, the solution goes through the low rank of U (see
// low_rank.h), U is never formed and Global U and Global W are not written:
// the first e - C eigenvalues are exactly 0, and only the model's solution
// (candidate -1) writes eigenvectors, the rows of the C computed eigenvalues,
// the others zeros; a candidate's solution writes its eigenvalues alone.
// Otherwise U is formed and dsygv solves as do_the_eigen_thing says.
int get_a_solution(int permutation_number, int *perm, int shuffle_length, int candidate,
                   Matrix *margins, Matrix *X, int *cats, int *starts, double **knots,
                   int *class_counts, Matrix *eigenvalues, Matrix *eigenvecs, Matrix *w_inv_m,
                   double ridge_unused, int classification_code, int variables,
                   int variables_in_play, int cat_total, Matrix **prior_slot, int prior_code,
                   int classes, int first_solution, int reduced_basis, int *types,
                   int release_only);

// Solves with LAPACK's dsygv on u and w (w gets the ridge first).  Eigenvalues
// ascending; afterwards eigenvecs shares u's array, eigenvector j in row j.
// 0 on success, LAPACK's status, or -1 when the ridge is not above 0.
int do_the_eigen_thing(Matrix *eigenvalues, Matrix *eigenvecs, double ridge_value, Matrix *unused1,
                       Matrix *unused2);

// Writes variable j's scores (categorical) or its summed hinge values
// (numeric, knots[j], number_of_knots of them) into column j+1 of X.
int adjust_column(int j, Matrix *X, int type, double **knots, int number_of_knots,
                  Matrix *score_row);

#ifdef __cplusplus
}

// The eigenvector that holds a solution's scores, of `rows` in ascending
// order: every solution holds the constant (a categorical variable's
// indicators or the all-numeric constant column), whose eigenvalue is the
// largest, so the scores are those of the second-largest.  A one-row
// solution has only its one.
inline int score_row_of(int rows) { return rows >= 2 ? rows - 2 : rows - 1; }
#endif

#endif
