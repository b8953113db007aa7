/*
 * Turns the classes and distances of one record's nearest neighbours into a class decision for
 * each k of a list. xpoll and xpoll_with_shares work on arrays kept at file level, which
 * obtain_poll_arrays gets on first need and reuses until end_poll_run drops them or the class
 * count or call serial forces new ones. The voting itself is in cast_votes, which takes its work
 * arrays, class count and print level as arguments and touches none of that shared state.
 */
#include "classify/vote.h"

#include <algorithm>
#include <cmath>

#include <R.h>

#include "state/fit_state.h"

double *class_votes = nullptr;
double *class_votes_ext = nullptr;
int *tie_marks = nullptr;

namespace {

int poll_classes = 0;         // the class count the arrays were obtained for
unsigned int poll_call = 0;   // r_call_serial of the call from R that obtained them

}  // namespace

// Obtains whichever arrays a run does not hold yet, in their fixed order.  A
// class count above the one they were obtained for gets new ones: the old
// would be too short; so does a later call from R, whose memory R reclaimed.
bool obtain_poll_arrays(int K)
{
    if (K > poll_classes || poll_call != r_call_serial) {
        // This has to come before the two assignments below, because end_poll_run sets
        // poll_classes back to 0.
        end_poll_run();
        poll_classes = K;
        poll_call = r_call_serial;
    }
    const uint32_t n = (uint32_t)K;
    // An array that is already held is skipped, so after a partial failure the next try asks just
    // for what is still missing.
    if (class_votes == nullptr && alloc_some_doubles(&class_votes, n) != 0) {
        Rprintf("Couldn't get %li doubles for poll results; abort\n", (long)K);
        return false;
    }
    if (class_votes_ext == nullptr && alloc_some_doubles(&class_votes_ext, n) != 0) {
        Rprintf("Couldn't get %li ints for poll results; abort\n", (long)K);
        return false;
    }
    if (tie_marks == nullptr && alloc_some_ints(&tie_marks, n) != 0) {
        Rprintf("Couldn't get %li ints for ties in poll; abort\n", (long)K);
        return false;
    }
    return true;
}

int poll_arrays_ready(void)
{
    return class_votes != nullptr && class_votes_ext != nullptr && tie_marks != nullptr;
}

void end_poll_run(void)
{
    do_nothing(class_votes);
    do_nothing(class_votes_ext);
    do_nothing(tie_marks);
    // The null pointers are what make the next obtain_poll_arrays call get new arrays.
    class_votes = class_votes_ext = nullptr;
    tie_marks = nullptr;
    poll_classes = 0;
}

void xpoll(int *classes, double *distances, int *k_list, int k_count, int slot_count,
           Matrix *prior, int *outcomes)
{
    xpoll_with_shares(classes, distances, k_list, k_count, slot_count, prior, outcomes, nullptr);
}

void xpoll_with_shares(int *classes, double *distances, int *k_list, int k_count, int slot_count,
                       Matrix *prior, int *outcomes, double *shares)
{
    const int K = number_of_classes;
    // On failure outcomes and shares stay unwritten; poll_arrays_ready lets a caller detect this.
    if (!obtain_poll_arrays(K)) return;
    cast_votes(classes, distances, k_list, k_count, slot_count, prior, K,
               VoteArrays{class_votes, class_votes_ext, tie_marks}, verbose, outcomes, shares);
}

// The caller's three arrays need at least K entries each and are overwritten. From level 3 up this
// prints through R, so such a call belongs on R's main thread.
void cast_votes(const int *classes, const double *distances, const int *k_list, int k_count, int slot_count,
                const Matrix *prior, int K, VoteArrays arrays, int level, int *outcomes, double *shares)
{
    double *const votes = arrays.votes;
    double *const votes_ext = arrays.votes_ext;
    std::fill(votes, votes + K, 0.0);
    std::fill(votes_ext, votes_ext + K, 0.0);
    std::fill(arrays.ties, arrays.ties + K, 0);

    // With a prior, a vote counts as one over the class's diagonal entry: 0.25 gives a vote of 4.
    auto weight = [prior](int q) { return prior ? 1.0 / matrix_element(prior, q, q) : 1.0; };
    auto votes_of_first_two = [K, votes]() {
        Rprintf("First two class results are %f and %f\n", K > 0 ? votes[0] : 0.0, K > 1 ? votes[1] : 0.0);
    };

    for (int i = 0; i < k_count; i++) {
        const int k = k_list[i];
        std::fill(votes, votes + K, 0.0);
        if (level >= 4) {
            Rprintf("Number of classes is %li\n", (long)K);
            votes_of_first_two();
            Rprintf(prior ? "By the way, prior is so very *not* NULL\n" : "By the way, prior is so very NULL\n");
        }
        const int counted = std::min(k, slot_count);
        for (int j = 0; j < counted; j++) {
            const int q = classes[j];
            // Empty slots carry class -1 and so cast no vote.
            if (q >= 0 && q < K) votes[q] += weight(q);
        }
        if (level >= 4) votes_of_first_two();
        std::copy(votes, votes + K, votes_ext);

        // Neighbours exactly as far away as the k-th also vote. With k = 3, distances 1, 2, 2, 2,
        // 5 and classes 0, 1, 1, 0, 1, the first three slots give votes 1 and 2; slot 3 raises
        // class 0 to 2, and the tie goes to class 0. The bounds on k keep both subscripts inside
        // the slots.
        if (k >= 1 && k < slot_count && distances[k] == distances[k - 1]) {
            for (int j = k; j < slot_count && distances[j] == distances[k - 1]; j++) {
                const int q = classes[j];
                if (q >= 0 && q < K) votes_ext[q] += weight(q);
            }
        }

        int best = -1;
        // Starting below zero lets a class without votes win, so a record with no votes at all
        // gets class 0; best stays -1 when K is 0.
        double largest = -1.0;
        bool tie = false;
        for (int q = 0; q < K; q++) {
            if (votes_ext[q] > largest) {
                best = q;
                largest = votes_ext[q];
                tie = false;
            } else if (votes_ext[q] == largest) {
                tie = true;
            }
        }
        if (!tie) {
            if (level >= 3) Rprintf("Max class was %li, putting that in outcome %li\n", (long)best, (long)i);
        } else {
            // A tie keeps the lowest-numbered of the tied classes; the marks
            // record which classes shared the vote.
            if (level >= 3) Rprintf("Got a tie.\n");
            for (int q = 0; q < K; q++)
                if (votes_ext[q] == largest) arrays.ties[q] = 1;
        }
        outcomes[i] = best;
        if (i == 0 && shares != nullptr) {
            double sum = 0.0;
            for (int q = 0; q < K; q++) sum += votes_ext[q];
            // Shares include the votes of equally distant neighbours; without any votes they are
            // NAN, not a division by zero.
            for (int q = 0; q < K; q++) shares[q] = sum == 0.0 ? NAN : votes_ext[q] / sum;
        }
    }
}
