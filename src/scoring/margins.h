// The margin holder (class-by-column sums of the category-column vectors of
// the used training rows), the between-class block U and the total block W.
//
// A row's category-column vector has a 1 at each categorical variable's
// category and, for a numeric variable, the hinge values x - t_q over its
// knots t_q up to the first knot above x.  Rows of the fold range are left
// out while xval_indices is set.  With permuted variable p >= 0, variable p
// of row i is read from row perm[i].
#ifndef ZELMOR_SCORING_MARGINS_H
#define ZELMOR_SCORING_MARGINS_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Permuted-variable codes besides a variable's index.
enum { PERMUTE_NONE = -1, PERMUTE_STARTS_ONLY = -2 };

// Sets number_of_vars, clears and fills M and the class counts (may be null);
// p of -1 or -2 recomputes the column starts, -2 stops there.
int fill_margin_holder(Matrix *margins, int *perm, int p, Matrix *X, int *cats, double **knots,
                       int *starts, int *class_counts, int *types);
// Assigns U's rows of variable s; 0 after an empty class.
int fill_row_of_u_submatrices(Matrix *X, int s, int *cats, int *starts, int *class_counts,
                              Matrix *margins);
int fill_u(Matrix *X, int *cats, int *starts, int *class_counts, Matrix *margins);
// Adds variable s's rows into W, which must start from zero.
int fill_row_of_w_submatrices(Matrix *X, int s, double **knots, int *cats, int *starts,
                              Matrix *margins, int p, int *perm, int *types);
int fill_w(Matrix *X, double **knots, int *cats, int *starts, Matrix *margins, int p, int *perm,
           int *types);

#ifdef __cplusplus
}
#endif

// The constant column of an all-numeric solution, the last column of the
// tables: its margins are the class counts, its W row the column totals and
// its U row sum_k M[k][r] n_k / n_k.  U may be null (no U is solved).
void append_constant_column(Matrix *margins, Matrix *W, Matrix *U, const int *class_counts);
// Its margins alone (a solution without W).
void append_constant_margins(Matrix *margins, const int *class_counts);

#endif
