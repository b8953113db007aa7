// Several score dimensions for the neighbour route: the settings a fit runs
// with, and the scores and weights of the dimensions of a model's solution.
//
// Every solution's largest eigenvalue is the constant's; the eigenvectors of
// the next ones, in descending order, are the model's score dimensions, as
// many as there are eigenvalues above 0 below the constant's (at most the
// classes less one).  Dimension j's terms in the distance weigh f(lambda_j) /
// f(lambda_1), so the first dimension weighs 1 and one dimension is the plain
// distance.
#ifndef ZELMOR_FIT_SCORE_DIMS_H
#define ZELMOR_FIT_SCORE_DIMS_H

#include <vector>

#include "matrix/matrix.h"

// f of the dimension weights.
enum { DIM_WEIGHT_EQUAL = 0, DIM_WEIGHT_VALUE = 1, DIM_WEIGHT_ODDS = 2 };
// How the selection judges a candidate: its largest non-trivial eigenvalue;
// the sum of its first max_dims; or the chance of the increase of its first
// max_dims against the model's (see criterion.h).
enum { CRITERION_LARGEST = 0, CRITERION_SUM = 1, CRITERION_CHANCE = 2 };

struct DimSettings {
    int max_dims = 1;                     // 1: one score per category or knot
    int weighting = DIM_WEIGHT_VALUE;
    int criterion = CRITERION_LARGEST;
};

// The settings of the fit that runs; ord's are the defaults.
extern DimSettings dim_settings;

struct FitOptions;
// The settings the options of a fit ask for.
DimSettings dim_settings_of(const FitOptions &o);

// The eigenvalues of a solution (ascending) that are above 0 below the
// largest one.
int nontrivial_dims(const Matrix *values);

// The scores of a model's solution in `dims` dimensions (at most those there
// are): the rows of `vectors` of the second-largest eigenvalue down, into
// `scores` (dims rows of vectors->ncol), their weights into `weights`.  The
// number of dimensions taken.
int take_score_dims(const Matrix *values, const Matrix *vectors, int dims, int weighting,
                    std::vector<double> &scores, std::vector<double> &weights);

#endif
