// The records of one classifying call scored ahead, once per call, for the
// neighbour search: each training row's scores are kept in blocks of rows,
// variable by variable, so that one pass over a block gives the distances
// of all its rows to one test record.
//
// Every sum here is f_euclidean's to the bit: a row's sum is taken variable
// by variable in f_euclidean's order with f_euclidean's terms (from
// weighted_square), over the variables of non-zero weight.  With positive
// weights no term is negative, so a sum never falls: a row whose full sum
// passes the cut-off is exactly a row that f_euclidean's test after every
// variable cuts off.  A sum that is not a number is measured again pair by
// pair, where the cut-off may still stop it first.
#ifndef ZELMOR_CLASSIFY_SCORED_RECORDS_H
#define ZELMOR_CLASSIFY_SCORED_RECORDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "classify/distance.h"
#include "matrix/matrix.h"

// The records are kept as plain coordinates: coordinate u = j * m + i is the
// score in dimension j of the i-th variable of non-zero weight (m of them),
// weighed by weight[u]; the distance of two records is the sum over u of
// weight[u] (a_u - b_u)^2, taken in the order of u.
struct ScoredRecords {
    static constexpr int rows_per_block = 32;
    int width = 0;                       // coordinates: dimensions x variables of non-zero weight
    bool unit_weights = false;           // all of them weigh exactly 1
    size_t block_count = 0;
    int first_test = 0;                  // the test row of the first probe

    // Arrays kept from call to call: a fit classifies after every variable
    // it adds, and growing them only now and then spares the allocator, and
    // the kernel the zeroing of fresh pages, at every call.
    template <typename T>
    struct Kept {
        std::unique_ptr<T[]> data;
        size_t size = 0;

        // Room for n, keeping what is there when it is enough; false when
        // there is no memory.
        bool hold(size_t n)
        {
            n = std::max<size_t>(n, 1);
            if (n <= size) return true;
            const size_t grown = std::max(n, 2 * size);
            data.reset(new (std::nothrow) T[grown]);
            size = data ? grown : 0;
            return size != 0;
        }
        T *get() const { return data.get(); }
        T &operator[](size_t i) const { return data[i]; }
    };
    Kept<int> variable;       // each coordinate's variable
    Kept<int> dimension;      // and dimension
    Kept<double> weight;      // its weight
    Kept<double> training;    // blocks of rows_per_block rows, variable by variable
    Kept<double> test;        // the test rows first_test .. end - 1 x width
    Kept<int32_t> klass;      // class of each training row (column 0 truncated, -1 outside int)

    // False when the records cannot be scored ahead: knots out of order
    // (f_euclidean's pairwise knot walk then differs from the per-value
    // score), a negative or NaN weight (sums could fall), or no memory.
    // The caller then measures each pair with f_euclidean.  Only the test
    // rows test_from .. test_to - 1 get probes.  Reads the fit state's
    // increase.
    bool prepare(const Matrix *train, const Matrix *test_set, int test_from, int test_to, const double *C, int p,
                 const double *phi, const int *counts, const int *offsets, double *const *knot_ptrs,
                 const ScoreDims &dims = ScoreDims());

    // Gives back the kept arrays.
    void release() { *this = ScoredRecords(); }

    const double *probe(int test_row) const { return test.get() + (size_t)(test_row - first_test) * width; }

    double training_score(size_t row, int u) const
    {
        return training[((row / rows_per_block) * width + u) * rows_per_block + row % rows_per_block];
    }

    // f_euclidean for one training row against a test record's scores, over
    // its first `upto` coordinates (all when negative).
    double pair_distance(int row, const double *probe, double cutoff, int upto = -1) const;

    // Adds the terms of coordinates from .. to - 1 of block b against the
    // probe to the sums of its rows, each in the order and shape of the
    // sums of first_open_block.  With bounded, gives up (true, sums as they
    // were) as soon as the sums of all its rows are above bound.
    bool add_terms(size_t b, int from, int to, const double *probe, double *sums, bool bounded, double bound) const;

    // The widest vectors the block sums may take, in doubles (8, 4 or 2;
    // the processor may have narrower ones).  Tests narrow it to run every
    // path on one processor.
    static int lane_limit;

    // The first of the blocks first .. last - 1 in which some row's sum
    // against the probe is not above bound, with the sums of its rows in
    // sums; last when there is none.  Without bounded, first.  (Since sums
    // never fall, a block is passed over as soon as all its rows are past.)
    size_t first_open_block(size_t first, size_t last, const double *probe, bool bounded, double bound,
                            double *sums) const;

    // The same over any blocks laid out as the training ones, with the given
    // weights (unit: all of them exactly 1).
    static size_t first_open_of(const double *blocks, size_t first, size_t last, int width, const double *probe,
                                const double *weight, bool unit, bool bounded, double bound, double *sums);
};

#endif
