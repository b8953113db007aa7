// The neighbour vote: decides a class for every k of a list from one
// neighbour list (classes and distances, nearest first).
#ifndef ZELMOR_CLASSIFY_VOTE_H
#define ZELMOR_CLASSIFY_VOTE_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Work arrays of the vote, number_of_classes entries each.  Obtained by the
// first vote of a search run, released by end_poll_run; null in between.
extern double *class_votes;       // weighted votes of exactly k neighbours
extern double *class_votes_ext;   // the same plus the neighbours tied with the k-th
extern int *tie_marks;            // classes that shared the largest vote

// outcomes[i] receives the class decided for k_list[i], or -1 when no class
// drew a vote above -1 (possible only with negative or NaN priors).  Slots
// whose class lies outside 0 .. number_of_classes - 1 (empty slots carry -1)
// never vote.  prior null: every neighbour weighs 1.0, else 1 / prior(q, q).
void xpoll(int *classes, double *distances, int *k_list, int k_count, int slot_count,
           Matrix *prior, int *outcomes);

// True once the vote holds its work arrays; false after a failed vote.
int poll_arrays_ready(void);

// Releases the work arrays; the next vote obtains them afresh.
void end_poll_run(void);

#ifdef __cplusplus
}
#endif

#endif
