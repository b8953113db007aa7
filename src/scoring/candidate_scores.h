// The solutions of a stage's candidates computed apart from the fit's work
// matrices, so that they can run on the thread team: each reads only the
// tables the table cache holds and the model's factor, and does the
// arithmetic of the solution itself, so that its eigenvalues are the same to
// the bit.  The caller applies the scores in candidate order.
#ifndef ZELMOR_SCORING_CANDIDATE_SCORES_H
#define ZELMOR_SCORING_CANDIDATE_SCORES_H

#include <vector>

#include "matrix/matrix.h"
#include "scoring/low_rank.h"

// One thread's scratch.
struct CandidateScratch {
    std::vector<int> starts;
    std::vector<double> w, margins, values;
    LowRankScratch low_rank;
};

// On R's thread, before the team starts: true when the solution of the model
// (the variables entered) with `candidate` added can be computed apart: the
// neighbour scoring through the low rank, every table it reads kept, and the
// model's factor vouched for by the cache, its part of Z kept.
bool solvable_apart(const Matrix *X, const int *cats, double **knots, const int *types, int candidate);

// On any thread: the score of that solution (its second-largest
// eigenvalue) into *score.  0, or the status of a factor that failed.
int solve_apart(const int *cats, const int *types, int candidate, CandidateScratch &scratch, double *score);

#endif
