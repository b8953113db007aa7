// The neighbour route's judgement of a candidate from the eigenvalues of the
// model with it.
//
// The largest non-trivial eigenvalue, or the sum of the first few, grows
// with the candidate's columns by chance alone.  The chance criterion asks
// instead how likely the candidate's increase is if it carries nothing
// about the classes: with Wilks' Lambda of the first d non-trivial
// eigenvalues, prod (1 - lambda_j), Bartlett's statistic of the increase
//   X = -(n - 1 - (q + C) / 2) log(Lambda_with / Lambda_model)
// is nearly chi-square on r min(d, C - 1) degrees of freedom, n the rows, C
// the classes, q the columns of the model with the candidate and r the
// candidate's own (a category column less for a categorical variable, whose
// indicators sum to the constant).  The score is -log of its upper tail.
// The candidates are ranked by it; when to stop is still judged by the
// increase of the largest eigenvalue (the selection's gain).
#ifndef ZELMOR_FIT_CRITERION_H
#define ZELMOR_FIT_CRITERION_H

// log(1 - lambda_j) summed over the first `dims` eigenvalues below the largest
// of `values` (R of them, ascending).
double log_wilks(const double *values, int R, int dims);

// log of the upper tail of the chi-square distribution on df degrees of
// freedom at x (0 for x not above 0).
double log_chi_square_tail(double x, double df);

// The columns a variable adds to a model beyond the constant.
int free_columns(int cats, int type);

// The score of a candidate's solution (eigenvalues `values`, R ascending)
// under `criterion` of score_dims.h, with `dims` dimensions; for the chance
// criterion the rows, classes, free columns of the model with the candidate
// and of the candidate, and the model's log Wilks' Lambda.
double candidate_criterion(const double *values, int R, int criterion, int dims, int rows, int classes,
                           int columns, int own_columns, double model_log_wilks);

#endif
