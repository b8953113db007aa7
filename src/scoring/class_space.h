// The discriminant scaling's candidate scores from its C x C class-space
// matrix M (W + ridge I)^-1 M' (M the class margins), or from the treated form
// M T M' it takes for a categorical candidate, T being W + ridge I with its
// diagonal replaced by its reciprocal, computed from the kept blocks.
#ifndef ZELMOR_SCORING_CLASS_SPACE_H
#define ZELMOR_SCORING_CLASS_SPACE_H

#include <vector>

#include "matrix/matrix.h"

// Weighs the class-space matrix `space` (C x C, row-major, symmetric) by
// the priors and the rows as the scaling weighs it, and solves it in place:
// its eigenvalues ascending into `values`, eigenvector j in row j, with
// `work` (its size the length LAPACK gets) as dsyev's; prints the scaling's
// lines around the solve.  dsyev's status.
int solve_class_space(Matrix *space, Matrix *prior_matrix, double *values, std::vector<double> &work);

// The score of class-space matrix S (C x C, row-major, overwritten): weighed
// by the priors and the rows as the scaling weighs it, the sum of its
// eigenvalues but the largest; it prints the lines the scaling prints.
bool class_space_score(std::vector<double> &S, int C, double *score);

// The score of categorical candidate j with the model's variables `model`
// (in play) by the treated form: the model's part (kept for the candidates
// that follow, while the model stays), the candidate's cross terms and its
// own.  False when a block is not kept or a diagonal element is too small
// for its reciprocal (the usual treatment then reports it).
bool diagonal_score(int j, const std::vector<int> &model, const int *cats, const int *types, double ridge, int C,
                    double *score);
// Forgets, or releases, the model's kept part.
void forget_treated_model();
void release_treated_model();

#endif
