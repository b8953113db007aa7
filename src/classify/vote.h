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

// Three arrays of K entries each that one vote works in.
struct VoteArrays {
    double *votes;       // as class_votes
    double *votes_ext;   // as class_votes_ext
    int *ties;           // as tie_marks
};

// Obtains the work arrays of the run for K classes, as the first vote of a
// run does (same order, same messages); false when one was refused.
bool obtain_poll_arrays(int K);

// The vote itself, in arrays of the caller's, for K classes, printing what
// xpoll prints at the given level (level 0 prints nothing and touches no
// module-wide state, so threads of the search may call it, each with arrays
// of its own).  When shares is not null it receives, per class, the widened
// votes of the first k of the list divided by their sum; all NaN when they
// sum to 0 (no neighbour voted).
void cast_votes(const int *classes, const double *distances, const int *k_list, int k_count, int slot_count,
                const Matrix *prior, int K, VoteArrays arrays, int level, int *outcomes, double *shares);

// xpoll, also writing the shares as cast_votes does.
void xpoll_with_shares(int *classes, double *distances, int *k_list, int k_count, int slot_count,
                       Matrix *prior, int *outcomes, double *shares);
#endif

#endif
