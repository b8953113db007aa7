// Ordered categorical variables: the constrained scoring problem (monotone
// scores over the categories) set up per direction, and the objective and
// constraint callbacks of that problem.  No constrained optimiser is part of
// the library, so every attempt fails and the variable ends up unordered.
#ifndef ZELMOR_SCORING_ORDERED_H
#define ZELMOR_SCORING_ORDERED_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// State of the ordered-variable step; kept across calls and fits.
extern int NAG_status;               // 1 once an attempt has failed; the eigen solve reports it
extern Matrix *global_gradient;      // "Gradient" of the last constraint call
extern double global_objective_value;
extern int last_ordered_variable;    // -2 until an ordered variable is handed in

// Leaves the score row as it was; returns 0.0.  The first argument is not written.
double add_ordered_variable(double *unused, int variable, int variables_in_play, int *cats,
                            Matrix *score_row, int *types);

// Solver callbacks, arguments by position: n = *count, scores x; state 1
// starts a solve.  constraint computes phi'(W - U)phi and its Jacobian,
// objective hands back -phi'W phi and its gradient from that call.
void constraint(void *, void *, int *count, void *, double *x, double *value, double *jacobian,
                int *state);
void objective(void *, void *, void *, double *value, double *gradient);

#ifdef __cplusplus
}
#endif

#endif
