// The factor of W + ridge I in the order the variables entered the model,
// carried from one stage of a selection run to the next, for the neighbour
// scoring through the low rank (low_rank.h).
//
// With the model's columns first, a candidate's factor is the model's with
// one block of columns more: R12 = R11^-T W12 and R22 = chol(W22 + ridge I -
// R12'R12).  When a variable enters, R11 grows by its block, and each other
// candidate's R12 by as many rows, so that the candidates keep their R12,
// R12'R12 and R12'Z1 from stage to stage and each addition costs them only
// its own rows.  A candidate's score then needs a factor and a solve of its
// own columns alone, and the model's solution needs no factor at all.  The
// constant column of an all-numeric set is carried as one more such block.
//
// The factor serves one run, unpermuted, while the table cache holds the
// blocks it was made from; anything else is left to the solutions of
// eigen_scores.h.
#ifndef ZELMOR_SCORING_ENTRY_FACTOR_H
#define ZELMOR_SCORING_ENTRY_FACTOR_H

#include <vector>

#include "matrix/matrix.h"

// Forgets the factor: a run starts, or it can no longer be carried.
void forget_entry_factor();
// Releases its memory (a fit has ended).
void release_entry_factor();

// After variable b entered (its am_i_in set, the variables in play counted):
// makes the factor of the model with b, starting one when b is the first.
// False, with the factor forgotten, when it cannot: its tables are not all
// kept, an ordered variable is in play, the factor fails, or the model
// before b is not the one it holds.
bool enter_into_entry_factor(int b, const int *cats, const int *types, double ridge);

// The model's solution from the factor, after enter_into_entry_factor, in the
// layout of get_a_solution's low-rank form: `values` (width x 1) its first
// width - C eigenvalues exactly 0, then the C computed ones ascending;
// `vectors` (width x width, row-major) the eigenvectors of those in their rows
// (zeros for one not positive), the other rows zeros.  The columns follow
// `starts`, which it sets as the margins' fill would, then the constant
// column last.  False when the low-rank form does
// not apply to this model or its solve fails (nothing is then written that
// the caller can rely on).
bool entry_factor_model_solution(const int *cats, int *starts, const int *types, Matrix *values,
                                 Matrix *vectors);

// True when the factor holds the model in play, whose solutions are
// `width` columns wide, so that entry_factor_inverse_product gives its
// (W + ridge I)^-1 M' (and W is not needed for it).
bool entry_factor_holds_model(const int *types, int width);

// (W + ridge I)^-1 M' of the model in play from the factor, M its class
// margins: into `out` (width x C, row-major), its rows in the tables' column
// order by `starts`.  False when the factor does not hold that model.
bool entry_factor_inverse_product(const int *cats, const int *starts, const int *types, Matrix *out);

// Before a stage's candidates are scored: carries every candidate's part by
// the variable that entered last (an ordered one's is dropped: it is solved
// the usual way).  False, with the factor forgotten, when a
// block it needs is not kept.
bool entry_factor_ready_for_stage(const int *cats, const int *types);

// The score of the model with candidate j added into *score: its
// second-largest eigenvalue, with its C computed eigenvalues (ascending) in
// `values`; or with the discriminant scaling the sum of the class-space
// eigenvalues but the largest (for a categorical candidate, whose W + ridge I
// that scaling treats by the reciprocal of its diagonal, from the kept blocks
// without a factor), `values` then unset.  False when the factor cannot give
// it (the caller solves it the usual way).
bool entry_factor_score(int j, const int *cats, const int *types, double *score, std::vector<double> &values);
inline bool entry_factor_score(int j, const int *cats, const int *types, double *score)
{
    std::vector<double> values;
    return entry_factor_score(j, cats, types, score, values);
}

#endif
