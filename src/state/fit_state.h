// The fit state: module-wide variables that one fit (or prediction) shares
// across every subsystem, each exported under its own name.  Pointers held
// here point into R's transient memory and are valid only during the call
// from R that set them.
#ifndef ZELMOR_STATE_FIT_STATE_H
#define ZELMOR_STATE_FIT_STATE_H

#include <stdio.h>

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Variable type codes (increase[]); any code other than NUMERIC and UNORDERED is ordered.
enum { VAR_NUMERIC = -5, VAR_UNORDERED = -1, VAR_DECREASING = 0, VAR_INCREASING = 1 };

// Selection states (am_i_in[]); entry order >= 0; a variable is in play when >= STATE_TRYING.
enum { STATE_TRYING = -1, STATE_OUT = -2, STATE_DELETED = -3 };

// Prior codes.
enum { PRIOR_FREQUENCIES = 1, PRIOR_EQUAL = 2, PRIOR_GIVEN = 3, PRIOR_NONE = 4 };

// Settings, set again by every fit.
extern int verbose;
extern int classification;
extern int number_of_classes;
extern int number_of_vars;
extern int train_n;
extern int train_n_long;
extern int test_n;
extern int xvals;
extern int permute;
extern int permute_tail;
extern double ridge;
extern double improvement;
extern int k_len;
extern int *once_out_always_out;
extern double *priordata;
extern int *increase;
extern int *cats_in_var;

// Constants and defaults.
extern double missing_max;           // entries strictly below it are missing
extern int one, zero;
extern int Slong_TRUE, Slong_FALSE;
extern int delete_this_variable_forever;
extern int xval_ceiling_ind;
extern Matrix *cost;                 // null: every misclassification costs 1

// Data matrices and arrays of one fit.
extern Matrix *training;
extern Matrix *test;
extern Matrix *prior;
extern Matrix *misclass_mat;
extern Matrix *phi;
extern double **knots;
extern double *missing_values;
extern int *cum_cats_this_subset;
extern int *am_i_in;
extern Matrix *last_eigenval_mat, *last_eigenvec_mat;

// Cross-validation state.
extern int *xval_indices;            // non-null while a fold's block is held out
extern int xval_lower, xval_upper;
extern int xval_ctr;
extern int train_n_effective;
extern int smallest_misclass_dim;
extern int smallest_misclass_k;
extern double smallest_misclass_error;

// Selection state.
extern int am_i_in_ctr;
extern int current_cat_total;
extern int currently_numeric;
extern int currently_ordered;
extern int orderable_cats;
extern Matrix *best_eigenvector;
extern double largest_eigenvalue;
extern int largest_eigenvalue_num;
extern Matrix *eigenval_ptr, *eigenvec_ptr;
extern int best_variable;
extern double best_eigenvalue;
extern int best_relevant_num;
extern Matrix *best_w_inv_m_mat;
extern int original_relevant_num;

// Exported for callers that look for them; no routine gives them meaning.
extern int use_cost, theyre_the_same, slots, relevant_eigenvalue_num, last_relevant_num;
extern double relevant_eigenvalue;
extern double eigen_tolerance;
extern char cost_file_name[80];
extern FILE *cost_file;
extern int all_numeric, all_unordered;

#ifdef __cplusplus
}

// 1 when a solution of the variables in play carries a constant column after
// their category columns, else 0: when at least one variable is in play and
// none of them is categorical.  Category indicators add up to one, so a
// categorical variable brings the constant with it; hinge columns do not,
// and without it the largest eigenvalue is no longer the trivial one.
// With `extra`, variable extra counts as in play too (-1 for none), as in the
// helpers below.
int constant_columns(const int *types, int extra = -1);
// True when an ordered variable is in play.
bool ordered_in_play(const int *types, int extra = -1);
// The category columns of the variables in play.
int category_columns(const int *cats, int extra = -1);
// The columns of a solution of them: those, and the constant column.
int solution_columns(const int *cats, const int *types, int extra = -1);
#endif

#endif
