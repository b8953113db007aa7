/*
 * Keeps sums over the training rows in one module-wide cache, so that fills with the same inputs
 * can reuse them. A fill first calls table_cache_ready, which compares the arguments with the
 * stored key and on a mismatch empties the cache and lays it out again. It then checks a block's
 * valid flag, reads the block or computes it into the returned storage, and marks it valid. Block
 * pointers last until the cache is next emptied, which the generation number signals.
 */
#include "scoring/table_cache.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "state/fit_state.h"

namespace {

// Beyond this many doubles of blocks (8 bytes each) the fills go uncached.
constexpr size_t max_cached_doubles = size_t(4) << 20;

// What the kept blocks were summed from, besides the training array's
// contents and the permutation (a permuted variable's blocks are never kept).
struct Key {
    // Compared by address, so new values written into the same array do not change the key.
    const double *data = nullptr;
    uint32_t nrow = 0, ncol = 0;
    bool fold = false;
    int lower = 0, upper = 0;
    int classes = 0;
    std::vector<int> cats;
    std::vector<char> numeric;
    std::vector<const double *> knot_arrays;
    // Knots of the numeric variables one after another: numeric variables with 2 and 3 knots give
    // 5 values.
    std::vector<double> knot_values;
};

// The one cache of the module: open only during a fit.
struct TableCache {
    bool open = false;
    // keyed without affordable records that this key was too large, so repeated fills are turned
    // down without a new layout.
    bool keyed = false;
    bool affordable = false;
    Key key;
    std::vector<size_t> offset;          // first column of each variable
    size_t columns = 0;                  // category columns of all variables
    std::vector<double> w;               // columns x columns, blocks of pairs a <= b
    std::vector<unsigned char> w_valid;  // per pair, variables x variables
    std::vector<double> margins;         // (classes + 1) x columns
    std::vector<unsigned char> margins_valid;
    std::vector<int> counts;
    bool counts_valid = false;
};

TableCache cache;
unsigned long generation = 1;

// Swapping with a fresh cache frees the old vectors when the local goes out of scope. The open
// flag is carried over, so emptying the cache does not close it.
void release()
{
    generation++;
    TableCache empty;
    empty.open = cache.open;
    std::swap(cache, empty);
}

// Taken from the key, hence 0 while the cache is unkeyed.
int variables() { return (int)cache.key.cats.size(); }

bool same_key(const Matrix *X, const int *cats, double *const *knots, const int *types)
{
    const Key &k = cache.key;
    const bool fold = xval_indices != nullptr;
    // Matching ncol first ensures that the loop below, which runs over the key's variables, stays
    // within cats and types.
    if (k.data != X->data || k.nrow != X->nrow || k.ncol != X->ncol || k.fold != fold ||
        k.classes != number_of_classes)
        return false;
    // The fold limits matter only while rows are being left out; otherwise a change in them keeps
    // the key.
    if (fold && (k.lower != xval_lower || k.upper != xval_upper)) return false;
    size_t v = 0;
    for (int j = 0; j < variables(); j++) {
        const bool numeric = types[j] == VAR_NUMERIC;
        if (k.cats[j] != cats[j] || (bool)k.numeric[j] != numeric) return false;
        if (!numeric) continue;
        // Both address and values must match, so knots edited in place are noticed too. v moves on
        // through numeric variables alone, in the order key_of() stored them.
        if (k.knot_arrays[j] != knots[j]) return false;
        for (int q = 0; q < cats[j]; q++, v++)
            if (k.knot_values[v] != knots[j][q]) return false;
    }
    return true;
}

Key key_of(const Matrix *X, const int *cats, double *const *knots, const int *types)
{
    Key k;
    k.data = X->data;
    k.nrow = X->nrow;
    k.ncol = X->ncol;
    k.fold = xval_indices != nullptr;
    k.lower = xval_lower;
    k.upper = xval_upper;
    k.classes = number_of_classes;
    const int V = (int)X->ncol - 1;
    for (int j = 0; j < V; j++) {
        const bool numeric = types[j] == VAR_NUMERIC;
        k.cats.push_back(cats[j]);
        k.numeric.push_back(numeric);
        k.knot_arrays.push_back(numeric ? knots[j] : nullptr);
        if (numeric)
            for (int q = 0; q < cats[j]; q++) k.knot_values.push_back(knots[j][q]);
    }
    return k;
}

// Lays out and allocates the blocks for the current key, or leaves the
// cache unaffordable.
void make_room()
{
    const int V = variables();
    const size_t C1 = (size_t)cache.key.classes + 1;
    size_t total = 0;
    for (int j = 0; j < V; j++) {
        cache.offset.push_back(total);
        total += (size_t)cache.key.cats[j];
    }
    cache.columns = total;
    // Dividing tests total * (total + C1), the size of W plus margins, without overflow. With C1 =
    // 4, 2000 columns pass (limit 4194304 / 2004 = 2092) and 2100 do not (limit 1993). The second
    // test bounds the valid flags in the same way.
    if (total > max_cached_doubles / (total + C1) || (size_t)V > max_cached_doubles / ((size_t)V + 1)) return;
    cache.w.assign(total * total, 0.0);
    cache.w_valid.assign((size_t)V * (size_t)V, 0);
    cache.margins.assign(C1 * total, 0.0);
    cache.margins_valid.assign((size_t)V, 0);
    cache.counts.assign((size_t)cache.key.classes, 0);
    // Set last, so an allocation that throws on the way leaves the cache unaffordable.
    cache.affordable = true;
}

}  // namespace

void open_table_cache()
{
    release();
    cache.open = true;
}

void close_table_cache()
{
    release();
    cache.open = false;
}

unsigned long table_cache_generation() { return generation; }

// Clears the valid flags but keeps key and storage, so the next fill with the same key recomputes
// into the same memory.
void forget_cached_tables()
{
    generation++;
    std::fill(cache.w_valid.begin(), cache.w_valid.end(), 0);
    std::fill(cache.margins_valid.begin(), cache.margins_valid.end(), 0);
    cache.counts_valid = false;
}

bool table_cache_ready(const Matrix *X, const int *cats, double *const *knots, const int *types)
{
    if (!cache.open || X == nullptr || X->data == nullptr || X->ncol < 1 || cats == nullptr ||
        types == nullptr || number_of_classes < 1)
        return false;
    // A numeric variable with categories needs its knots, because building and comparing keys
    // reads them.
    for (int j = 0; j + 1 < (int)X->ncol; j++)
        if (cats[j] < 0 || (types[j] == VAR_NUMERIC && cats[j] > 0 && (knots == nullptr || knots[j] == nullptr)))
            return false;
    if (cache.keyed && same_key(X, cats, knots, types)) return cache.affordable;
    try {
        // Emptying comes before the new key is stored, as release() would wipe it; it also moves
        // the generation on for holders of old blocks.
        release();
        cache.key = key_of(X, cats, knots, types);
        cache.keyed = true;
        make_room();
    } catch (const std::bad_alloc &) {
        release();   // stays unkeyed: the next fill tries again
        return false;
    }
    return cache.affordable;
}

bool cached_w_block_valid(int a, int b) { return cache.w_valid[(size_t)a * (size_t)variables() + (size_t)b] != 0; }

// W is one columns x columns square, and a block is a window into it. Categories 2, 3 and 4 give
// offsets 0, 2 and 5 and 9 columns, so block (1, 2) starts at 2 * 9 + 5 = 23 and its rows lie 9
// apart.
CachedBlock cached_w_block(int a, int b)
{
    return CachedBlock{cache.w.data() + cache.offset[(size_t)a] * cache.columns + cache.offset[(size_t)b],
                       cache.columns};
}

// To be called once the block is completely filled, since the flag is all a later reader checks.
void mark_w_block_valid(int a, int b) { cache.w_valid[(size_t)a * (size_t)variables() + (size_t)b] = 1; }

bool cached_margins_valid(int j) { return cache.margins_valid[(size_t)j] != 0; }

CachedBlock cached_margins(int j) { return CachedBlock{cache.margins.data() + cache.offset[(size_t)j], cache.columns}; }

void mark_margins_valid(int j) { cache.margins_valid[(size_t)j] = 1; }

const int *cached_class_counts() { return cache.counts_valid ? cache.counts.data() : nullptr; }

// Copies one count per class of the current key, so the caller's array need not outlive the call.
void store_class_counts(const int *counts)
{
    std::copy(counts, counts + cache.counts.size(), cache.counts.begin());
    cache.counts_valid = true;
}
