// The neighbour search: classifies test records by their nearest training
// records for a list of k and counts the errors, in one of three settings
// (separate test set, leave-one-out, a cross-validation fold).
#ifndef ZELMOR_CLASSIFY_SEARCH_H
#define ZELMOR_CLASSIFY_SEARCH_H

#include <stdint.h>

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// The search run: from the first classifying call to the clean-up call the
// search (and the vote) keep their work arrays.  The largest k and the slot
// count are fixed when the run opens; later calls of the run must not pass a
// larger k or a longer k list.
extern int nn_run_open;
extern int nn_largest_k;         // largest entry of the k list, -1 for an empty list
extern int nn_slot_count;        // L = largest k + 15
extern int nn_k_count;           // length of the k list the run opened with
extern double *nearest_dist;     // L slots, -1.0 when empty
extern int32_t *nearest_index;   // L slots, -1 when empty
extern int32_t *nearest_class;   // L slots, -1 when empty
extern int32_t *poll_result;     // one decision per k
extern int32_t *zero_dist_misses;  // per k: misses whose nearest neighbour is at distance 0
extern int save_verbose;         // verbose level around the last vote

// Returns 1 on success and after a clean-up (*cleanup == 1), 0 when a work
// array (the search's or the vote's) could not be obtained.  error[s]
// receives the error rate of k_list[s].
int do_nn(int *cleanup, Matrix *training_set, Matrix *test_set, Matrix *scale, int *k_list,
          int *k_count, int *leave_one_out, double *phi_values, int *counts, int *offsets,
          double **knot_ptrs, Matrix *cost_matrix, int *prior_code, Matrix *prior_matrix,
          double *error, Matrix *misclass, int *store, int *outcomes, int *fold_start,
          int *fold_end, int *fold_marker, int *type_codes, int *class_count, int *verbose_level);

#ifdef __cplusplus
}

#include "classify/distance.h"

// do_nn, also writing each test record's vote shares when shares is not
// null: K doubles per test row (row-major, by row number), as cast_votes
// gives them for the first k of the list.  An interruptible call checks on
// this thread, a tile of records at a time, whether the user asked R to
// stop; if so it returns 0 with call_interrupted set, and what it wrote is
// not to be used.  With dims (null: one dimension) phi_values holds
// dims->count score vectors and the distance sums over all of them; with
// dims->every_count the call classifies with the first d of them for every
// d up to dims->count, the rates of d from error[(d - 1) * k_count] on, each
// as its own call gives them (no misclassification matrix, shares or
// outcomes then).
int classify_records(int *cleanup, Matrix *training_set, Matrix *test_set, Matrix *scale, int *k_list,
                     int *k_count, int *leave_one_out, double *phi_values, int *counts, int *offsets,
                     double **knot_ptrs, Matrix *cost_matrix, int *prior_code, Matrix *prior_matrix,
                     double *error, Matrix *misclass, int *store, int *outcomes, int *fold_start,
                     int *fold_end, int *fold_marker, int *type_codes, int *class_count, int *verbose_level,
                     double *shares, bool interruptible = false, const ScoreDims *dims = nullptr);

// Opens a search run for this k list unless one is open (the run a fit's
// folds open, for a final classification without them); false when its
// arrays could not be had.
bool reserve_search_run(const int *k_list, int k_count);

// An entry point's search run: ends one that an earlier call left open as
// it begins, and its own when it goes out of scope, however the call ends.
struct SearchRunScope {
    SearchRunScope();
    ~SearchRunScope();
    SearchRunScope(const SearchRunScope &) = delete;
    SearchRunScope &operator=(const SearchRunScope &) = delete;
};

// The least work (test records x training records x variables) worth a
// thread of its own; below it a call stays on fewer threads, which changes
// nothing but the time.  Tests lower it to put small problems on threads.
extern long search_thread_min_work;

// The threads that the last classifying call ran its records on (1 when
// all of them stayed on the search's own thread).
extern int search_threads_used;

// Where a call's quiet records (those that print nothing of their own) are
// many and the training rows many, their neighbours come from a tree over
// the training scores rather than a scan of every row: the same lists
// wherever the vote reads them, so the same decisions, in far less time
// when the terms of the distance are few.  A call takes the tree from
// search_tree_min_rows training rows and search_tree_min_records quiet
// records, and leaves the rest of its records to the scan once the tree
// measures more than search_tree_give_up of the training rows a record
// (more terms than the tree serves, or scores too spread).  Tests move them
// to put small problems on either path.
extern int search_tree_min_rows;
extern int search_tree_min_records;
extern double search_tree_give_up;

// The records whose neighbours the last classifying call took from the
// tree.
extern int search_tree_records;
#endif

#endif
