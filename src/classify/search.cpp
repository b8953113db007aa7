#include "classify/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include <R.h>

#include "classify/distance.h"
#include "classify/kd_tree.h"
#include "classify/scored_records.h"
#include "classify/vote.h"
#include "state/fit_state.h"
#include "support/interrupt.h"
#include "support/threads.h"

int nn_run_open = 0;
int nn_largest_k = -1;
int nn_slot_count = 0;
int nn_k_count = 0;
double *nearest_dist = nullptr;
int32_t *nearest_index = nullptr;
int32_t *nearest_class = nullptr;
int32_t *poll_result = nullptr;
int32_t *zero_dist_misses = nullptr;
int save_verbose = 0;

namespace {

unsigned int run_call = 0;   // r_call_serial of the call from R that opened the run

// The scores of a classifying call, whose arrays stay for the next call of
// the run.
ScoredRecords kept_scores;

// The tree over the training records of a classifying call, kept likewise.
KdTree kept_tree;

// One slot of a neighbour list; an empty one holds -1 throughout.
struct Neighbour {
    double dist;
    int32_t index, klass;
};

// The slots of the list of the search's own thread, kept for the run.
std::unique_ptr<Neighbour[]> own_slots;
int own_slot_count = 0;

void end_search_run()
{
    kept_scores.release();
    kept_tree.release();
    own_slots.reset();
    own_slot_count = 0;
    do_nothing(nearest_dist);
    do_nothing(nearest_index);
    do_nothing(nearest_class);
    do_nothing(poll_result);
    do_nothing(zero_dist_misses);
    end_poll_run();
    nearest_dist = nullptr;
    nearest_index = nearest_class = poll_result = zero_dist_misses = nullptr;
    nn_run_open = 0;
}

int largest_of(const int *k_list, int k_count)
{
    int largest = -1;
    for (int s = 0; s < k_count; s++) largest = std::max(largest, k_list[s]);
    return largest;
}

bool begin_search_run(const int *k_list, int k_count)
{
    const int largest = largest_of(k_list, k_count);
    const int L = largest + 15;
    const uint32_t kn = (uint32_t)std::max(k_count, 0);
    if (alloc_some_doubles(&nearest_dist, (uint32_t)L) != 0) {
        Rprintf("Unable to get %li doubles 4 dists; abort\n", (long)L);
        return false;
    }
    if (alloc_some_longs(&nearest_index, (uint32_t)L) != 0) {
        Rprintf("Unable to get %li longs 4 neighbors; abort\n", (long)L);
        return false;
    }
    if (alloc_some_longs(&nearest_class, (uint32_t)L) != 0) {
        Rprintf("Unable to get %li longs for classes; abort\n", (long)L);
        return false;
    }
    if (alloc_some_longs(&poll_result, kn) != 0) {
        Rprintf("Unable to get %li longs for results; abort\n", (long)k_count);
        return false;
    }
    if (alloc_some_longs(&zero_dist_misses, kn) != 0) {
        Rprintf("Unable to get %li longs for miss II; abort\n", (long)k_count);
        return false;
    }
    nn_largest_k = largest;
    nn_slot_count = L;
    nn_k_count = (int)kn;
    nn_run_open = 1;
    run_call = r_call_serial;
    return true;
}


// What a classifying call holds fixed while it walks the records.
struct SearchCall {
    const Matrix *train;
    int n_train;
    bool leave_one_out;
    bool fold_excludes;   // a fold marker is set: training rows inside the fold are held out
    int lower, upper;
    int level;            // verbose during the search (the vote may run at another)

    bool takes_part(int i, int j) const
    {
        return !(fold_excludes && i >= lower && i < upper) && !(leave_one_out && i == j);
    }
};

// The largest double below x: for a positive x (infinity too) the one whose
// bit pattern is one less, which std::nextafter would find more slowly.
inline double next_below(double x)
{
    if (!(x > 0.0)) return std::nextafter(x, -INFINITY);
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits--;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// One test record's neighbour list: the L nearest training records met so
// far in non-decreasing distance, the earlier row first among equal
// distances.  Its slots are kept together, so that making room for a row
// moves one array; the module-wide arrays get the list when the record is
// done.
struct NeighbourList {
    Neighbour *slot;
    int filled;

    void clear()
    {
        std::fill(slot, slot + nn_slot_count, Neighbour{-1.0, -1, -1});
        filled = 0;
    }

    double cutoff() const { return nn_largest_k >= 0 ? slot[nn_largest_k].dist : -1.0; }

    // The bound above which no row can enter the list as it stands now (a
    // row with a sum not a number may still enter an unfilled list): the
    // cut-off when it is active, and once the list is full, anything not
    // below its last slot.  False when every row may enter.
    bool bound(double &above) const
    {
        const double c = cutoff();
        const bool cuts = c > 0.0, full = filled == nn_slot_count;
        if (!cuts && !full) return false;
        above = cuts ? c : INFINITY;
        if (full) {
            // Not below a last slot that is not a number: nothing is.
            const double last = slot[nn_slot_count - 1].dist;
            above = std::min(above, std::isnan(last) ? -INFINITY : next_below(last));
        }
        return true;
    }

    // Inserts training row i (of class q) at distance d if it belongs in
    // the list; true when it did.
    inline __attribute__((always_inline)) bool offer(const SearchCall &c, int j, int i, int q, double d)
    {
        const int L = nn_slot_count;
        if (!(slot[L - 1].dist > d || filled < L)) return false;
        if (c.level >= 5 && slot[0].dist >= d)
            Rprintf("Smallest so far for %li is %li, distance %f\n", (long)j, (long)i, d);
        // The row goes before the first filled slot past it (a distance that
        // is not a number is past no slot, and no slot holding one is past
        // anything), at most into the last slot; slots from `filled` on are
        // empty, and only the filled ones move back.
        const int top = std::min(filled, L - 1);
        int at = 0;
        while (at < top && !(slot[at].dist > d)) at++;
        std::memmove(slot + at + 1, slot + at, (size_t)(top - at) * sizeof *slot);
        slot[at] = Neighbour{d, i, q};
        if (filled < L) filled++;
        return true;
    }

    // The list as the vote and the module-wide arrays hold it.
    void write_to(double *dist, int32_t *index, int32_t *klass) const
    {
        for (int s = 0; s < nn_slot_count; s++) {
            dist[s] = slot[s].dist;
            index[s] = slot[s].index;
            klass[s] = slot[s].klass;
        }
    }
};

// The list of the search's own thread; its slots are null when there is no
// memory for them.
NeighbourList own_list()
{
    if (own_slot_count != nn_slot_count) {
        own_slots.reset(new (std::nothrow) Neighbour[nn_slot_count]);
        own_slot_count = own_slots ? nn_slot_count : 0;
    }
    return NeighbourList{own_slots.get(), 0};
}

// Fills the neighbour list of test row j one training row at a time.
template <typename Distance>
void gather_neighbours(const SearchCall &c, int j, bool traced, NeighbourList &list, Distance distance)
{
    const bool trace4 = traced && c.level >= 4;
    for (int i = 0; i < c.n_train; i++) {
        if (!c.takes_part(i, j)) continue;
        const double cutoff = list.cutoff();
        if (trace4 && i <= 1) Rprintf("Test/train %i %i, threshold %f\n", j, i, cutoff);
        const double d = distance(i, cutoff);
        if (d < 0) {
            if (trace4 && i <= 1) Rprintf("dist was < 0, skip\n");
            continue;
        }
        list.offer(c, j, i, whole_part_or(row_of(c.train, i)[0], -1), d);
    }
}

// The rows of a block (bit r for row r) whose sums are not above the bound.
inline uint32_t rows_not_past(const double *sums, double above)
{
    static_assert(ScoredRecords::rows_per_block == 32, "a block's rows are the bits of a uint32_t");
    uint32_t rows = 0;
#pragma GCC unroll 32
    for (int r = 0; r < ScoredRecords::rows_per_block; r++) rows |= (uint32_t) !(sums[r] > above) << r;
    return rows;
}

// Offers the rows of the block from row top, with their sums over the first
// `width` coordinates, to test row j's list in row order, as the list as it
// stands takes them; bounded and above are its bound before the first.
void take_block_rows(const SearchCall &c, int j, const ScoredRecords &scored, NeighbourList &list, int top,
                     bool bounded, double above, const double *sums, int width)
{
    constexpr int B = ScoredRecords::rows_per_block;
    const double *probe = scored.probe(j);
    const int rows = std::min(B, c.n_train - top);
    // The rows that the list as it stands now might take.  A bound only
    // tightens as rows enter, unless a cut-off of 0 stops cutting before
    // the list is full: then every row after is a candidate again.
    uint32_t candidates = rows == B ? ~0u : (1u << rows) - 1;
    if (bounded) candidates &= rows_not_past(sums, above);
    const bool mask_bounded = bounded;
    const double mask_above = above;
    while (candidates != 0) {
        const int r = __builtin_ctz(candidates), i = top + r;
        candidates &= candidates - 1;
        double d = sums[r];
        if (bounded && d > above) continue;   // the list as it stands now would not take it
        if (!c.takes_part(i, j)) continue;
        // A sum past an active cut-off is past the bound too; only a sum
        // that is not a number is measured again against the cut-off.
        if (std::isnan(d)) {
            d = scored.pair_distance(i, probe, list.cutoff(), width);
            if (d < 0) continue;
        }
        if (!list.offer(c, j, i, scored.klass[i], d)) continue;
        bounded = list.bound(above);
        if (mask_bounded && (!bounded || above > mask_above) && r + 1 < rows)
            candidates = (rows == B ? ~0u : (1u << rows) - 1) & ~((2u << r) - 1);
    }
}

// The blocks of the training rows that a fold holds out, all of them:
// held .. held_end - 1 (none when they are equal).
void held_blocks(const SearchCall &c, size_t block_count, size_t &held, size_t &held_end)
{
    constexpr int B = ScoredRecords::rows_per_block;
    held = held_end = block_count;
    if (c.fold_excludes && c.lower < c.upper) {
        held = ((size_t)std::max(c.lower, 0) + B - 1) / B;
        held_end = c.n_train <= c.upper ? block_count : std::max(held, (size_t)c.upper / B);
    }
}

// Goes on with test row j's list over the training blocks first .. last - 1
// of the scored records, in row order.  A block all of whose rows are past
// the bound leaves the list as it was, so it is passed over whole; in any
// other block every row is taken in turn, against the list as it then is.
void scan_blocks(const SearchCall &c, int j, const ScoredRecords &scored, NeighbourList &list, size_t first,
                 size_t last)
{
    constexpr int B = ScoredRecords::rows_per_block;
    const double *probe = scored.probe(j);
    size_t held = last, held_end = last;
    if (c.fold_excludes && c.lower < c.upper) held_blocks(c, scored.block_count, held, held_end);
    double sums[B];
    for (size_t b = first; b < last;) {
        if (b >= held && b < held_end) {
            b = held_end;
            continue;
        }
        const size_t stop = b < held ? std::min(last, held) : last;
        double above = 0.0;
        bool bounded = list.bound(above);
        b = scored.first_open_block(b, stop, probe, bounded, above, sums);
        if (b == stop) continue;
        take_block_rows(c, j, scored, list, (int)b * B, bounded, above, sums, scored.width);
        b++;
    }
}

// The training rows of a call that take part, in a tree over their scores;
// null when the call is better left to the scan (or there is no memory).
// The least training rows for the tree: search_tree_min_rows, or the whole
// number in ZELMOR_TREE_MIN_ROWS of the environment (for benchmarks of the
// tree against the scan).
int tree_min_rows()
{
    const char *set = std::getenv("ZELMOR_TREE_MIN_ROWS");
    char *end = nullptr;
    const long rows = set != nullptr ? std::strtol(set, &end, 10) : 0;
    return set != nullptr && end != set && *end == '\0' && rows >= 0 && rows <= INT_MAX ? (int)rows
                                                                                       : search_tree_min_rows;
}

const KdTree *tree_for(const SearchCall &c, const ScoredRecords &scored, int tested, int threads)
{
    const int width = scored.width;
    if (width < 1 || width > KdTree::max_terms || nn_largest_k < 1 || c.n_train < tree_min_rows() ||
        tested < search_tree_min_records)
        return nullptr;
    // The rows of a fold's range are the only ones left out.
    const bool fold = c.fold_excludes && c.lower < c.upper;
    const int held_from = fold ? std::min(std::max(c.lower, 0), c.n_train) : c.n_train;
    const int held_to = fold ? std::min(c.upper, c.n_train) : c.n_train, held = std::max(held_to - held_from, 0);
    if (!kept_tree.reserve((size_t)(c.n_train - held), width)) return nullptr;
    double *x = kept_tree.coordinates();
    int32_t *rows = kept_tree.rows();
    constexpr int rows_a_piece = 4096;
    run_on_threads(threads, (c.n_train + rows_a_piece - 1) / rows_a_piece, [&](int piece, int) {
        const int end = std::min(c.n_train, (piece + 1) * rows_a_piece);
        for (int i = piece * rows_a_piece; i < end; i++) {
            if (i >= held_from && i < held_to) continue;
            const size_t at = (size_t)(i < held_from ? i : i - held);
            for (int u = 0; u < width; u++) x[at * width + u] = scored.training_score((size_t)i, u);
            rows[at] = i;
        }
    });
    return kept_tree.build(scored.weight.get(), threads) ? &kept_tree : nullptr;
}

// Test row j's list from the tree: the same slots as the scan's wherever the
// vote reads them (up to the distance of slot largest k, which the cut-off
// of the scan never passes), empty behind.
void tree_neighbours(const KdTree &tree, const SearchCall &c, int j, const ScoredRecords &scored,
                     NeighbourList &list, KdTree::Found *found, KdTree::Scratch &scratch)
{
    const int n = tree.nearest(scored.probe(j), c.leave_one_out ? j : -1, nn_slot_count, nn_largest_k + 1, found,
                               scratch);
    for (int s = 0; s < n; s++) list.slot[s] = Neighbour{found[s].dist, found[s].row, scored.klass[found[s].row]};
    list.filled = n;
}

// What every record of a classifying call adds to: the caller's outputs and
// the per-k misses at distance 0.
struct Tally {
    const int *k_list;
    int k_count;
    bool leave_one_out;
    int level;
    Matrix *misclass;
    Matrix *cost;
    double *error;
    bool store;
    int *outcomes;

    // Record j of class a, decided poll[s] for the s-th k, its nearest
    // neighbour at distance nearest; shown is its list, for the lines
    // printed at level 3 (null where nothing may print).
    void add(int j, int a, const int *poll, double nearest, const Neighbour *shown, bool traced) const
    {
        if (store && k_count > 0) outcomes[j] = poll[0];
        for (int s = 0; s < k_count; s++) {
            const int k = k_list[s];
            const int g = poll[s];
            // Classes outside a matrix's range (never supplied by the callers)
            // are not used as indices; such a miss costs 1.
            if (misclass != nullptr && a >= 0 && g >= 0 && (uint32_t)a < misclass->nrow && (uint32_t)g < misclass->ncol)
                misclass->data[(size_t)a * misclass->ncol + g] += 1.0;
            if (g != a) {
                const bool priced = cost != nullptr && a >= 0 && g >= 0 && (uint32_t)a < cost->nrow &&
                                    (uint32_t)g < cost->ncol;
                error[s] += priced ? matrix_element(cost, (uint32_t)a, (uint32_t)g) : 1.0;
                if (nearest == 0.0) zero_dist_misses[s]++;
                if (shown != nullptr && traced && level >= 3 && !leave_one_out) {
                    Rprintf("k = %ld: Classif.err test rec. %li (a %li) as %li (nearest: %li, dist. %f)", (long)k,
                            (long)j, (long)a, (long)g, (long)shown[0].index, shown[0].dist);
                    Rprintf("(next: %li, dist. %f), (next: %li, dist. %f)\n", (long)shown[1].index,
                            shown[1].dist, (long)shown[2].index, shown[2].dist);
                }
            } else if (shown != nullptr && level >= 3 && !leave_one_out) {
                Rprintf("k = %ld: Classif.ok test rec. %li (a %li) as %li (nearest: %li, dist. %f)\n", (long)k,
                        (long)j, (long)a, (long)a, (long)shown[0].index, shown[0].dist);
            }
        }
    }
};

// Everything a classifying call shares between its records.
struct Classify {
    SearchCall call;
    Tally tally;
    const Matrix *test_set;
    const ScoredRecords *scored;   // null: f_euclidean for each pair
    // f_euclidean's arguments
    double *phi;
    double *C;
    int p;
    int *counts, *offsets;
    double **knot_ptrs;
    Matrix *vote_prior;
    double *shares;                // null, or K per test row
    bool interruptible;
    ScoreDims dims;
};

// Test row j on the search's own thread, with the module-wide list and
// vote, every line at its level.  False when there was no memory for its
// list or the vote had no arrays.
bool classify_one(Classify &w, int j)
{
    const SearchCall &c = w.call;
    const int L = nn_slot_count, kn = w.tally.k_count;
    const bool traced = j <= 1;
    NeighbourList list = own_list();
    if (list.slot == nullptr) return false;
    if (traced && verbose >= 4) Rprintf("Computing dists for test record %li\n", (long)j);
    list.clear();
    if (traced && verbose >= 4) Rprintf("-1's into all %i slots (largest k is %i)\n", L, nn_largest_k);

    const double *test_row = row_of(w.test_set, j);
    if (w.scored == nullptr && w.dims.count > 1 && w.phi != nullptr) {
        gather_neighbours(c, j, traced, list, [&](int i, double cutoff) {
            return dims_distance(row_of(c.train, i) + 1, test_row + 1, w.phi, w.dims, w.C, w.p, cutoff, w.counts,
                                 w.offsets, w.knot_ptrs);
        });
    } else if (w.scored == nullptr) {
        gather_neighbours(c, j, traced, list, [&](int i, double cutoff) {
            return f_euclidean(const_cast<double *>(row_of(c.train, i)) + 1, const_cast<double *>(test_row) + 1,
                               w.phi, w.C, w.p, cutoff, w.counts, w.offsets, w.knot_ptrs);
        });
    } else if (traced && verbose >= 4) {
        const double *probe = w.scored->probe(j);
        gather_neighbours(c, j, traced, list,
                          [&](int i, double cutoff) { return w.scored->pair_distance(i, probe, cutoff); });
    } else {
        scan_blocks(c, j, *w.scored, list, 0, w.scored->block_count);
    }
    list.write_to(nearest_dist, nearest_index, nearest_class);

    const int a = whole_part_or(test_row[0], -1);
    if (traced && verbose >= 2) {
        Rprintf("Test rec %li (a %li) has closest ", (long)j, (long)a);
        Rprintf("(%i:) rec. %li, class %li    ", 0, (long)nearest_index[0], (long)nearest_class[0]);
        Rprintf("\n");
    }
    if (traced && verbose >= 4)
        for (int s = 0; s < kn && s < L; s++) Rprintf("nearest_class[k_ctr] is %i...", nearest_class[s]);

    const char *prior_line = w.vote_prior ? "About to call xpoll, and prior is so very *not* NULL\n"
                                          : "About to call xpoll, and prior is so very NULL\n";
    if (traced && verbose >= 2) {
        Rprintf("About to poll for test record %li\n", (long)j);
        for (int s = 0; s <= 4; s++)
            Rprintf("%li: %li: nn %li, class %li, dist %lf\n", (long)j, (long)s, (long)nearest_index[s],
                    (long)nearest_class[s], nearest_dist[s]);
        save_verbose = verbose;
        verbose = 4;
        Rprintf("%s", prior_line);
    } else {
        save_verbose = verbose;
        if (verbose >= 4) Rprintf("%s", prior_line);
    }
    xpoll_with_shares(nearest_class, nearest_dist, const_cast<int *>(w.tally.k_list), kn, L, w.vote_prior,
                      poll_result, w.shares ? w.shares + (size_t)j * number_of_classes : nullptr);
    verbose = save_verbose;
    if (!poll_arrays_ready()) return false;

    if (traced && verbose >= 2)
        for (int s = 0; s < kn; s++) Rprintf(", poll_result is %i\n", poll_result[s]);
    w.tally.add(j, a, poll_result, nearest_dist[0], list.slot, traced);
    return true;
}

// Test records taken a tile at a time: the tile's lists are carried along a
// chunk of training blocks small enough to stay in the nearest cache while
// every record of the tile goes through it, then along the next chunk.  Each
// record still meets the training rows in row order.
constexpr int tile_records = 32;   // at most; fewer where the threads would get too few tiles
constexpr size_t chunk_bytes = 24 * 1024;

// Scratch of one thread: the lists of a tile, and one record's list and
// the arrays of its vote as the vote reads them.
struct alignas(64) ThreadScratch {
    std::unique_ptr<Neighbour[]> slots;
    std::unique_ptr<double[]> dist, votes;
    std::unique_ptr<int32_t[]> index, klass;
    std::unique_ptr<int[]> ties;
    NeighbourList lists[tile_records];   // over slots
    std::unique_ptr<KdTree::Found[]> found;   // a query of the tree
    KdTree::Scratch tree;
    size_t queries = 0;

    bool obtain(int L, int K, const KdTree *kd)
    {
        if (kd != nullptr) {
            found.reset(new (std::nothrow) KdTree::Found[L]);
            if (!found || !kd->fit(tree)) return false;
        }
        const size_t k = (size_t)std::max(K, 1);
        slots.reset(new (std::nothrow) Neighbour[(size_t)tile_records * L]);
        dist.reset(new (std::nothrow) double[L]);
        index.reset(new (std::nothrow) int32_t[L]);
        klass.reset(new (std::nothrow) int32_t[L]);
        votes.reset(new (std::nothrow) double[2 * k]);
        ties.reset(new (std::nothrow) int[k]);
        if (!(slots && dist && index && klass && votes && ties)) return false;
        for (int r = 0; r < tile_records; r++) lists[r] = NeighbourList{slots.get() + (size_t)r * L, 0};
        return true;
    }
};

// Test rows from .. to - 1 one by one on this thread; false when a vote had
// no arrays or the user interrupted (asked a tile's worth of records apart).
bool classify_one_by_one(Classify &w, int from, int to)
{
    for (int j = from; j < to; j++) {
        if (w.interruptible && j > from && (j - from) % tile_records == 0 && user_interrupted()) return false;
        if (!classify_one(w, j)) return false;
    }
    return true;
}

enum class Tiles { done, no_scratch, interrupted };

// Test rows first .. end - 1 searched and voted on up to `threads` threads
// into per-record decisions, then added up here in row order, so the
// outputs do not depend on which thread took which record.  The module-wide
// list, decisions and vote arrays end as the last record left them.
// Nothing has been added when there was no memory for the scratch or the
// user interrupted (asked on this thread before each tile it takes).
Tiles classify_in_tiles(Classify &w, int first, int end, int threads, const KdTree *tree)
{
    const int n = end - first, kn = std::max(w.tally.k_count, 0), L = nn_slot_count, K = number_of_classes;
    const ScoredRecords &scored = *w.scored;
    const size_t per_chunk = std::max<size_t>(1, chunk_bytes / (sizeof(double) * ScoredRecords::rows_per_block *
                                                                std::max(scored.width, 1)));
    // Eight tiles a thread or more, so that none waits long for the last;
    // alone, a thread takes whole tiles, each pass over a chunk serving
    // as many records as it can.
    const int tile = threads <= 1 ? tile_records : std::max(1, std::min(tile_records, n / (8 * threads)));
    const int tiles = (n + tile - 1) / tile;
    threads = std::max(1, std::min(threads, tiles));

    std::unique_ptr<int[]> decided(new (std::nothrow) int[std::max<size_t>((size_t)n * kn, 1)]);
    std::unique_ptr<double[]> nearest(new (std::nothrow) double[n]);
    std::unique_ptr<ThreadScratch[]> scratch(new (std::nothrow) ThreadScratch[threads]);
    if (!decided || !nearest || !scratch) return Tiles::no_scratch;
    for (int t = 0; t < threads; t++)
        if (!scratch[t].obtain(L, K, tree)) return Tiles::no_scratch;
    // A tree that measures too many points a query leaves the rest of the
    // call to the scan.
    std::atomic<bool> scan_instead{tree == nullptr};
    std::atomic<int> tree_records{0};
    const double give_up = tree ? search_tree_give_up * (double)tree->size() : 0.0;

    search_threads_used = run_on_threads(threads, tiles, [&](int item, int slot) {
        ThreadScratch &own = scratch[slot];
        const int top = first + item * tile, rows = std::min(tile, end - top);
        for (int r = 0; r < rows; r++) own.lists[r].clear();
        if (!scan_instead.load(std::memory_order_relaxed)) {
            // The last record is scanned, so that the module-wide list ends
            // as the scan leaves it, slots past the vote's reach and all.
            for (int r = 0; r < rows; r++) {
                if (top + r == end - 1) {
                    scan_blocks(w.call, top + r, scored, own.lists[r], 0, scored.block_count);
                    continue;
                }
                tree_neighbours(*tree, w.call, top + r, scored, own.lists[r], own.found.get(), own.tree);
                own.queries++;
            }
            tree_records.fetch_add(rows - (top + rows == end), std::memory_order_relaxed);
            if (own.queries >= 64 && (double)own.tree.measured > give_up * (double)own.queries)
                scan_instead.store(true, std::memory_order_relaxed);
        } else {
            for (size_t b = 0; b < scored.block_count; b += per_chunk)
                for (int r = 0; r < rows; r++)
                    scan_blocks(w.call, top + r, scored, own.lists[r], b,
                                std::min(b + per_chunk, scored.block_count));
        }
        const VoteArrays arrays{own.votes.get(), own.votes.get() + std::max(K, 1), own.ties.get()};
        for (int r = 0; r < rows; r++) {
            const int j = top + r;
            own.lists[r].write_to(own.dist.get(), own.index.get(), own.klass.get());
            int *poll = decided.get() + (size_t)(j - first) * kn;
            cast_votes(own.klass.get(), own.dist.get(), w.tally.k_list, kn, L, w.vote_prior, K, arrays, 0, poll,
                       w.shares ? w.shares + (size_t)j * K : nullptr);
            nearest[j - first] = own.dist[0];
            if (j == end - 1) {
                // What the search's own thread would have been left with.
                own.lists[r].write_to(nearest_dist, nearest_index, nearest_class);
                std::copy(poll, poll + kn, poll_result);
                std::copy(arrays.votes, arrays.votes + K, class_votes);
                std::copy(arrays.votes_ext, arrays.votes_ext + K, class_votes_ext);
                std::copy(arrays.ties, arrays.ties + K, tie_marks);
            }
        }
    }, [&] { return w.interruptible && user_interrupted(); });
    if (w.interruptible && call_interrupted) return Tiles::interrupted;
    search_tree_records = tree_records.load();

    save_verbose = verbose;
    for (int j = first; j < end; j++)
        w.tally.add(j, whole_part_or(row_of(w.test_set, j)[0], -1), decided.get() + (size_t)(j - first) * kn,
                    nearest[j - first], nullptr, false);
    return Tiles::done;
}

// The quiet records of a fold classified for every count of score
// dimensions at once: each record keeps a list for every count, and each
// training block's sums are taken a dimension at a time, the list of count
// d offered the rows with their sums over the first d dimensions, in row
// order, as a call of d dimensions offers them (the same sums to the bit).
// A block is left once all its rows are past every later list's bound.
// False when there was no memory for the scratch.
bool classify_every_count(Classify &w, int first, int end, int counts, double *error, int threads)
{
    constexpr int B = ScoredRecords::rows_per_block;
    const ScoredRecords &scored = *w.scored;
    const SearchCall &c = w.call;
    const int n = end - first, kn = std::max(w.tally.k_count, 0), L = nn_slot_count, K = number_of_classes;
    const int m = scored.width / counts;
    constexpr int rows_an_item = 8;
    const int items = (n + rows_an_item - 1) / rows_an_item;
    threads = std::max(1, std::min(threads, items));

    struct Scratch {
        std::unique_ptr<Neighbour[]> slots;
        std::unique_ptr<NeighbourList[]> lists;
        std::unique_ptr<double[]> bounds;
        std::unique_ptr<bool[]> has_bound;
        std::unique_ptr<double[]> dist, votes;
        std::unique_ptr<int32_t[]> index, klass;
        std::unique_ptr<int[]> ties;
    };
    std::unique_ptr<int[]> decided(new (std::nothrow) int[std::max<size_t>((size_t)n * kn * counts, 1)]);
    std::unique_ptr<double[]> nearest(new (std::nothrow) double[(size_t)n * counts]);
    std::unique_ptr<Scratch[]> scratch(new (std::nothrow) Scratch[threads]);
    if (!decided || !nearest || !scratch) return false;
    for (int t = 0; t < threads; t++) {
        Scratch &s = scratch[t];
        const size_t k = (size_t)std::max(K, 1);
        s.slots.reset(new (std::nothrow) Neighbour[(size_t)counts * L]);
        s.lists.reset(new (std::nothrow) NeighbourList[counts]);
        s.bounds.reset(new (std::nothrow) double[counts]);
        s.has_bound.reset(new (std::nothrow) bool[counts]);
        s.dist.reset(new (std::nothrow) double[L]);
        s.index.reset(new (std::nothrow) int32_t[L]);
        s.klass.reset(new (std::nothrow) int32_t[L]);
        s.votes.reset(new (std::nothrow) double[2 * k]);
        s.ties.reset(new (std::nothrow) int[k]);
        if (!(s.slots && s.lists && s.bounds && s.has_bound && s.dist && s.index && s.klass && s.votes && s.ties))
            return false;
        for (int d = 0; d < counts; d++) s.lists[d] = NeighbourList{s.slots.get() + (size_t)d * L, 0};
    }
    size_t held = scored.block_count, held_end = scored.block_count;
    if (c.fold_excludes && c.lower < c.upper) held_blocks(c, scored.block_count, held, held_end);

    run_on_threads(threads, items, [&](int item, int slot) {
        Scratch &own = scratch[slot];
        NeighbourList *lists = own.lists.get();
        double *bounds = own.bounds.get();
        bool *has_bound = own.has_bound.get();
        double sums[B];
        const int top_row = first + item * rows_an_item, last_row = std::min(end, top_row + rows_an_item);
        for (int j = top_row; j < last_row; j++) {
            const double *probe = scored.probe(j);
            for (int d = 0; d < counts; d++) lists[d].clear();
            for (size_t b = 0; b < scored.block_count; b++) {
                if (b >= held && b < held_end) continue;
                const int top = (int)b * B, rows = std::min(B, c.n_train - top);
                const uint32_t valid = rows == B ? ~0u : (1u << rows) - 1;
                std::fill(sums, sums + B, 0.0);
                // each list's bound; only list d's moves while its rows are offered
                for (int e = 0; e < counts; e++) has_bound[e] = lists[e].bound(bounds[e]);
                for (int d = 0; d < counts; d++) {
                    // sums only grow: once a block's rows are past the bound
                    // of every list from this one on, it has nothing more to give
                    bool bounded = true;
                    double beyond = bounds[d];
                    for (int e = d; e < counts && bounded; e++) {
                        bounded = has_bound[e];
                        beyond = std::max(beyond, bounds[e]);
                    }
                    if (scored.add_terms(b, d * m, (d + 1) * m, probe, sums, bounded, beyond)) break;
                    if (!has_bound[d] || (rows_not_past(sums, bounds[d]) & valid) != 0) {
                        take_block_rows(c, j, scored, lists[d], top, has_bound[d], bounds[d], sums, (d + 1) * m);
                        has_bound[d] = lists[d].bound(bounds[d]);
                    }
                    if (bounded && (rows_not_past(sums, beyond) & valid) == 0) break;
                }
            }
            const VoteArrays arrays{own.votes.get(), own.votes.get() + std::max(K, 1), own.ties.get()};
            for (int d = 0; d < counts; d++) {
                lists[d].write_to(own.dist.get(), own.index.get(), own.klass.get());
                int *poll = decided.get() + ((size_t)d * n + (size_t)(j - first)) * kn;
                cast_votes(own.klass.get(), own.dist.get(), w.tally.k_list, kn, L, w.vote_prior, K, arrays, 0, poll,
                           nullptr);
                nearest[(size_t)d * n + (size_t)(j - first)] = own.dist[0];
                if (d == 0 && j == end - 1) {
                    // what a call of one dimension would have left
                    lists[d].write_to(nearest_dist, nearest_index, nearest_class);
                    std::copy(poll, poll + kn, poll_result);
                }
            }
        }
    });

    save_verbose = verbose;
    for (int d = 0; d < counts; d++) {
        Tally tally = w.tally;
        tally.error = error + (size_t)d * kn;
        for (int j = first; j < end; j++)
            tally.add(j, whole_part_or(row_of(w.test_set, j)[0], -1),
                      decided.get() + ((size_t)d * n + (size_t)(j - first)) * kn, nearest[(size_t)d * n + (j - first)],
                      nullptr, false);
    }
    return true;
}

}  // namespace

SearchRunScope::SearchRunScope() { end_search_run(); }
SearchRunScope::~SearchRunScope() { end_search_run(); }

// Handing work to the thread team costs about as much as summing this much.
long search_thread_min_work = 1L << 15;
int search_threads_used = 1;
int search_tree_min_rows = 4096;
int search_tree_min_records = 64;
double search_tree_give_up = 0.25;
int search_tree_records = 0;

int do_nn(int *cleanup, Matrix *training_set, Matrix *test_set, Matrix *scale, int *k_list,
          int *k_count, int *leave_one_out, double *phi_values, int *counts, int *offsets,
          double **knot_ptrs, Matrix *cost_matrix, int *prior_code, Matrix *prior_matrix,
          double *error, Matrix *misclass, int *store, int *outcomes, int *fold_start,
          int *fold_end, int *fold_marker, int *type_codes, int *class_count, int *verbose_level)
{
    return classify_records(cleanup, training_set, test_set, scale, k_list, k_count, leave_one_out, phi_values, counts,
                            offsets, knot_ptrs, cost_matrix, prior_code, prior_matrix, error, misclass, store, outcomes,
                            fold_start, fold_end, fold_marker, type_codes, class_count, verbose_level, nullptr);
}

bool reserve_search_run(const int *k_list, int k_count)
{
    if (nn_run_open && run_call != r_call_serial) end_search_run();
    return nn_run_open || begin_search_run(k_list, k_count);
}

int classify_records(int *cleanup, Matrix *training_set, Matrix *test_set, Matrix *scale, int *k_list,
                     int *k_count, int *leave_one_out, double *phi_values, int *counts, int *offsets,
                     double **knot_ptrs, Matrix *cost_matrix, int *prior_code, Matrix *prior_matrix,
                     double *error, Matrix *misclass, int *store, int *outcomes, int *fold_start,
                     int *fold_end, int *fold_marker, int *type_codes, int *class_count, int *verbose_level,
                     double *shares, bool interruptible, const ScoreDims *dims)
{
    const ScoreDims one_dimension;
    const ScoreDims &score_dims = dims != nullptr ? *dims : one_dimension;
    // Every count of dimensions: at once where the quiet records of a fold
    // allow it, otherwise a call for each count.
    const int dim_counts = score_dims.every_count && phi_values != nullptr ? std::max(score_dims.count, 1) : 1;
    // the rows searched: a held-out range is not (an out-of-bag block may be
    // as large as the rest)
    const auto searched = [&]() {
        const int n = (int)training_set->nrow;
        const bool range = fold_marker != nullptr && fold_start != nullptr && fold_end != nullptr &&
                           *fold_start < *fold_end;
        return n - (range ? std::max(std::min(*fold_end, n) - std::max(*fold_start, 0), 0) : 0);
    };
    const bool at_once = dim_counts > 1 && *verbose_level < 2 && shares == nullptr && misclass == nullptr &&
                         *store != 1 && searched() < tree_min_rows();
    const auto each_count = [&]() {
        for (int d = 1; d <= dim_counts; d++) {
            const ScoreDims these{d, score_dims.stride, score_dims.weights};
            if (!classify_records(cleanup, training_set, test_set, scale, k_list, k_count, leave_one_out, phi_values,
                                  counts, offsets, knot_ptrs, cost_matrix, prior_code, prior_matrix,
                                  error + (size_t)(d - 1) * std::max(*k_count, 0), misclass, store, outcomes,
                                  fold_start, fold_end, fold_marker, type_codes, class_count, verbose_level, shares,
                                  interruptible, &these))
                return 0;
        }
        return 1;
    };
    if (score_dims.every_count && !at_once) return each_count();
    if (*cleanup == 1) {
        end_search_run();
        return 1;
    }
    const int kn = *k_count;
    search_threads_used = 1;
    search_tree_records = 0;
    // A run opened in an earlier call from R that was cut short (an
    // allocation error jumps straight back to R) holds reclaimed memory.
    if (nn_run_open && run_call != r_call_serial) end_search_run();
    // The run's arrays are sized by its first call; a call that needs more
    // (which the callers never make) gets a run of its own rather than
    // writing past them.
    if (nn_run_open && (kn > nn_k_count || largest_of(k_list, kn) > nn_largest_k)) end_search_run();
    if (!nn_run_open && !begin_search_run(k_list, kn)) return 0;
    for (int s = 0; s < kn; s++) error[s] = 0.0;
    std::fill(zero_dist_misses, zero_dist_misses + nn_k_count, 0);

    xval_lower = *fold_start;
    xval_upper = *fold_end;
    xval_indices = fold_marker;
    increase = type_codes;
    number_of_classes = *class_count;
    verbose = *verbose_level;
    const int p = (int)training_set->ncol - 1;
    if (misclass != nullptr) zero_matrix(misclass);

    const bool loo = *leave_one_out != 0;
    const SearchCall call{training_set, (int)training_set->nrow, loo, xval_indices != nullptr,
                          xval_lower, xval_upper, verbose};
    // The test records: every test row, or the rows of the fold range.
    int first = 0, end = (int)test_set->nrow;
    if (xval_indices != nullptr && xval_lower < xval_upper) {
        first = std::max(first, xval_lower);
        end = std::min(end, xval_upper);
    }
    const int n_test = std::max(end - first, 0);

    // Scoring ahead changes no sum; it is skipped when the distance has to
    // trace each variable.
    ScoredRecords &scored = kept_scores;
    const bool ahead = verbose < 5 && n_test > 0 &&
                       scored.prepare(training_set, test_set, first, end, scale->data, p, phi_values, counts, offsets,
                                      knot_ptrs, score_dims);
    Classify w{call,
               Tally{k_list, kn, loo, verbose, misclass, cost_matrix, error, *store == 1, outcomes},
               test_set,
               ahead ? &scored : nullptr,
               phi_values,
               scale->data,
               p,
               counts,
               offsets,
               knot_ptrs,
               *prior_code == PRIOR_NONE ? nullptr : prior_matrix,
               shares,
               interruptible,
               score_dims};

    if (at_once) {
        if (!ahead || !obtain_poll_arrays(number_of_classes)) return each_count();
        const double work = (double)n_test * call.n_train * std::max(scored.width, 1);
        const double worth = std::max(1.0, work / (double)std::max(search_thread_min_work, 1L));
        const int threads = worth < 2.0 ? 1 : (int)std::min<double>(thread_setting(), worth);
        const size_t rates = (size_t)kn * dim_counts;
        std::fill(error, error + rates, 0.0);
        if (!classify_every_count(w, first, end, dim_counts, error, threads)) return each_count();
        for (size_t s = 0; s < rates; s++) error[s] = error[s] / n_test;
        return 1;
    }

    // Records that print lines of their own (from verbose 3 every record,
    // at 2 rows 0 and 1) are classified one by one on this thread; they come
    // first, so every line stands where it would.  The rest go in tiles,
    // over as many threads as the work is worth.
    int quiet_from = end;
    if (ahead && verbose <= 2) quiet_from = verbose == 2 ? std::min(end, std::max(first, 2)) : first;
    if (!classify_one_by_one(w, first, quiet_from)) return 0;
    if (quiet_from < end) {
        if (!obtain_poll_arrays(number_of_classes)) return 0;
        const double work = (double)(end - quiet_from) * call.n_train * std::max(scored.width, 1);
        const double worth = std::max(1.0, work / (double)std::max(search_thread_min_work, 1L));
        // the setting reads the environment: only when threads are worth it
        const int threads = worth < 2.0 ? 1 : (int)std::min<double>(thread_setting(), worth);
        const KdTree *tree = tree_for(call, scored, end - quiet_from, threads);
        const Tiles tiled = classify_in_tiles(w, quiet_from, end, threads, tree);
        if (tiled == Tiles::interrupted ||
            (tiled == Tiles::no_scratch && !classify_one_by_one(w, quiet_from, end)))
            return 0;
    }

    for (int s = 0; s < kn; s++) {
        error[s] = error[s] / n_test;
        if (verbose >= 2)
            Rprintf("k = %ld: misfrac. %f records (of %li); %li (%f) dist 0\n", (long)k_list[s], error[s],
                    (long)n_test, (long)zero_dist_misses[s], (double)zero_dist_misses[s] / n_test);
    }
    return 1;
}
