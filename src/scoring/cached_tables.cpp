#include "scoring/cached_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "state/fit_state.h"
#include "scoring/category_rows.h"
#include "scoring/margins.h"
#include "scoring/table_cache.h"
#include "scoring/work_matrices.h"
#include "support/threads.h"

using namespace category_rows;

namespace {

// The variables in play, when their columns lie one after the other from 0
// to `columns` in variable order (with an all-numeric solution's constant
// column after them), as the plain fills leave them; other starts could make
// variables share columns, and then the order of their sums would matter.
bool consecutive_in_play(const int *cats, const int *starts, const int *types, uint32_t columns,
                         std::vector<int> &playing)
{
    int total = 0;
    for (int j = 0; j < number_of_vars; j++) {
        if (!in_play(j)) continue;
        if (starts[j] != total) return false;
        playing.push_back(j);
        total += cats[j];
    }
    return (uint32_t)(total + constant_columns(types)) == columns;
}

void copy_block(const double *from, size_t from_stride, double *to, size_t to_stride, int rows, int columns)
{
    for (int r = 0; r < rows; r++)
        std::memcpy(to + (size_t)r * to_stride, from + (size_t)r * from_stride, (size_t)columns * sizeof(double));
}

double *w_at(int r, int c) { return w->data + (size_t)r * w->ncol + (size_t)c; }

// Every element +0.0, as the plain fill's sums start: a -0.0 or any other
// start would not give the same bits.
bool all_positive_zeros(const Matrix *M)
{
    const size_t n = element_count(M);
    for (size_t k = 0; k < n; k++)
        if (M->data[k] != 0.0 || std::signbit(M->data[k])) return false;
    return true;
}

struct Pair {
    int a, b;   // a <= b
    bool fresh;
};

// One row's non-zero columns of a variable: positions within the variable
// and values, at the variable's own start in the buffers.
struct RowEntries {
    std::vector<int> column, count;
    std::vector<double> value;
};

int entries_of(const Matrix *X, int i, int j, int p, const int *perm, const int *cats, double **knots,
               const int *types, int *column, double *value)
{
    const double v = value_of(X, i, j, p, perm);
    if (!is_numeric(types, j)) {
        const int a = code_of(v, cats[j]);
        if (a < 0) return 0;
        column[0] = a;
        value[0] = 1.0;
        return 1;
    }
    int n = 0;
    double d;
    for (int q = 0; (d = hinge(v, knots[j], cats[j], q)) >= 0.0; q++) {
        column[n] = q;
        value[n++] = d;
    }
    return n;
}

// The fresh blocks straight into W, row by row: one term per element and
// row, in row order, the products in the order of the plain fill.
void sum_fresh_blocks(Matrix *X, double **knots, const int *cats, const int *starts, int p, const int *perm,
                      const int *types, const std::vector<Pair> &fresh, const std::vector<int> &involved,
                      RowEntries &rows)
{
    int *column = rows.column.data(), *count = rows.count.data();
    double *value = rows.value.data();
    for (int i = 0; i < (int)X->nrow; i++) {
        if (!row_used(X, i)) continue;
        for (int j : involved)
            count[j] = entries_of(X, i, j, p, perm, cats, knots, types, column + starts[j], value + starts[j]);
        for (const Pair &pair : fresh) {
            const int sa = starts[pair.a], sb = starts[pair.b];
            for (int x = 0; x < count[pair.a]; x++) {
                double *row = w_at(sa + column[sa + x], sb);
                const double vx = value[sa + x];
                for (int y = 0; y < count[pair.b]; y++) row[column[sb + y]] += vx * value[sb + y];
            }
        }
    }
}

}  // namespace

bool fill_margin_holder_from_cache(Matrix *margins, const int *perm, int p, Matrix *X, const int *cats,
                                   double **knots, int *starts, int *class_counts, const int *types)
{
    if (verbose > 4 || margins == nullptr || margins->data == nullptr || class_counts == nullptr ||
        starts == nullptr)
        return false;
    if (p != PERMUTE_NONE && (p < 0 || perm == nullptr)) return false;
    if (!table_cache_ready(X, cats, knots, types)) return false;
    const int C = number_of_classes;
    if (margins->nrow != (uint32_t)C + 1) return false;

    number_of_vars = (int)X->ncol - 1;
    if (p == PERMUTE_NONE) recompute_starts(starts, cats);
    std::vector<int> playing, fresh;
    try {
        if (!consecutive_in_play(cats, starts, types, margins->ncol, playing)) return false;
        for (int j : playing)
            if (j == p || !cached_margins_valid(j)) fresh.push_back(j);
    } catch (const std::bad_alloc &) {
        return false;
    }

    zero_matrix(margins);
    for (int k = 0; k < C; k++) class_counts[k] = 0;
    const int *kept_counts = cached_class_counts();
    if (!fresh.empty() || kept_counts == nullptr) {
        for (int i = 0; i < (int)X->nrow; i++) {
            if (!row_used(X, i)) continue;
            const int k = class_of(X, i);
            if (kept_counts == nullptr) class_counts[k]++;
            for (int j : fresh) {
                add_to_margins(margins, k, X, i, j, p, perm, cats, knots, starts, types);
            }
        }
    }
    if (kept_counts != nullptr)
        for (int k = 0; k < C; k++) class_counts[k] = kept_counts[k];
    else
        store_class_counts(class_counts);

    size_t next_fresh = 0;
    for (int j : playing) {
        const CachedBlock kept = cached_margins(j);
        double *mine = margins->data + starts[j];
        if (next_fresh < fresh.size() && fresh[next_fresh] == j) {
            next_fresh++;
            if (j == p) continue;   // the permuted variable's columns are this fill's alone
            copy_block(mine, margins->ncol, kept.data, kept.stride, C + 1, cats[j]);
            mark_margins_valid(j);
        } else {
            copy_block(kept.data, kept.stride, mine, margins->ncol, C + 1, cats[j]);
        }
    }
    return true;
}

bool fill_w_from_cache(Matrix *X, double **knots, const int *cats, const int *starts, Matrix *margins, int p,
                       const int *perm, const int *types, int only)
{
    if (verbose > 4 || w == nullptr || w->data == nullptr || margins == nullptr || margins->data == nullptr ||
        starts == nullptr)
        return false;
    if (p >= 0 && perm == nullptr) return false;
    if (!table_cache_ready(X, cats, knots, types)) return false;
    const int C = number_of_classes;
    if (number_of_vars != (int)X->ncol - 1 || w->nrow != w->ncol || margins->ncol != w->ncol ||
        margins->nrow != (uint32_t)C + 1)
        return false;
    if (only < 0 && !all_positive_zeros(w)) return false;

    // Everything that allocates comes before the first write into W.
    std::vector<int> playing, involved;
    std::vector<Pair> pairs, fresh_pairs;
    RowEntries rows;
    try {
        if (!consecutive_in_play(cats, starts, types, w->ncol, playing)) return false;
        std::vector<char> marked((size_t)number_of_vars, 0);
        for (size_t x = 0; x < playing.size(); x++)
            for (size_t y = x; y < playing.size(); y++) {
                const int a = playing[x], b = playing[y];
                if (only >= 0 && a != only && b != only) continue;
                // a categorical variable's own block is its diagonal, from the margins
                if (a == b && !is_numeric(types, a)) continue;
                const bool fresh = a == p || b == p || !cached_w_block_valid(a, b);
                pairs.push_back(Pair{a, b, fresh});
                if (!fresh) continue;
                fresh_pairs.push_back(pairs.back());
                marked[(size_t)a] = marked[(size_t)b] = 1;
            }
        for (int j : playing)
            if (marked[(size_t)j]) involved.push_back(j);
        rows.column.assign(w->ncol, 0);
        rows.value.assign(w->ncol, 0.0);
        rows.count.assign((size_t)number_of_vars, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }

    if (!fresh_pairs.empty()) sum_fresh_blocks(X, knots, cats, starts, p, perm, types, fresh_pairs, involved, rows);

    for (const Pair &pair : pairs) {
        const CachedBlock kept = cached_w_block(pair.a, pair.b);
        double *mine = w_at(starts[pair.a], starts[pair.b]);
        if (!pair.fresh) {
            copy_block(kept.data, kept.stride, mine, w->ncol, cats[pair.a], cats[pair.b]);
        } else if (pair.a != p && pair.b != p) {
            copy_block(mine, w->ncol, kept.data, kept.stride, cats[pair.a], cats[pair.b]);
            mark_w_block_valid(pair.a, pair.b);
        }
        if (pair.a == pair.b) continue;
        for (int r = starts[pair.a]; r < starts[pair.a] + cats[pair.a]; r++)
            for (int c = starts[pair.b]; c < starts[pair.b] + cats[pair.b]; c++) *w_at(c, r) = *w_at(r, c);
    }
    for (int j : playing)
        if (!is_numeric(types, j) && (only < 0 || j == only))
            for (int r = starts[j]; r < starts[j] + cats[j]; r++) *w_at(r, r) = at(margins, C, r);
    return true;
}

namespace {

// Every row's entries of every variable (its category, or its hinge values),
// for the prefill of a run's stages: computed once while the cache's blocks
// last, instead of once a stage.
struct RowEntryTable {
    unsigned long generation = 0;
    const double *data = nullptr;
    std::vector<int> offset;          // per variable: first entry of a row
    std::vector<int> count;           // rows x variables
    std::vector<int> column;          // rows x entries
    std::vector<double> value;        // rows x entries
    bool ready = false;
};
RowEntryTable row_entries;

constexpr size_t max_row_entries = size_t(4) << 20;

const RowEntryTable *row_entry_table(Matrix *X, double **knots, const int *cats, const int *types)
{
    RowEntryTable &t = row_entries;
    if (t.ready && t.generation == table_cache_generation() && t.data == X->data) return &t;
    t.ready = false;
    const int V = number_of_vars, n = (int)X->nrow;
    t.offset.assign((size_t)V + 1, 0);
    for (int j = 0; j < V; j++) t.offset[(size_t)j + 1] = t.offset[(size_t)j] + std::max(cats[j], 0);
    const size_t E = (size_t)t.offset.back();
    if ((size_t)n * E > max_row_entries) return nullptr;
    t.count.assign((size_t)n * V, 0);
    t.column.assign((size_t)n * E, 0);
    t.value.assign((size_t)n * E, 0.0);
    constexpr int rows_a_piece = 2048;   // a thread's start costs more than a smaller piece saves
    run_on_threads(thread_setting(), (n + rows_a_piece - 1) / rows_a_piece, [&](int piece, int) {
        for (int i = piece * rows_a_piece; i < std::min(n, (piece + 1) * rows_a_piece); i++) {
            if (!row_used(X, i)) continue;
            for (int j = 0; j < V; j++) {
                const size_t at = (size_t)i * E + (size_t)t.offset[(size_t)j];
                t.count[(size_t)i * V + j] =
                    entries_of(X, i, j, PERMUTE_NONE, nullptr, cats, knots, types, t.column.data() + at, t.value.data() + at);
            }
        }
    });
    t.generation = table_cache_generation();
    t.data = X->data;
    t.ready = true;
    return &t;
}

}  // namespace

void prefill_w_blocks(Matrix *X, double **knots, const int *cats, const int *types, int v,
                      const std::vector<int> &others)
{
    if (verbose > 4 || !table_cache_ready(X, cats, knots, types)) return;
    std::vector<Pair> pairs;
    const RowEntryTable *table = nullptr;
    try {
        for (int j : others) {
            if (j == v) continue;
            const Pair pair{std::min(v, j), std::max(v, j), true};
            if (!cached_w_block_valid(pair.a, pair.b)) pairs.push_back(pair);
        }
        if (pairs.empty()) return;
        table = row_entry_table(X, knots, cats, types);
    } catch (const std::bad_alloc &) {
        row_entries = RowEntryTable();
        return;
    }
    if (table == nullptr) return;
    const int V = number_of_vars;
    const size_t E = (size_t)table->offset.back();

    // The blocks are apart from each other: each thread sums a share of them,
    // every element over the rows in their order, as the fills do.  (A thread
    // for every 2^18 or so products: fewer would cost more to start than they
    // save.)
    const double products = (double)X->nrow * (double)pairs.size() * 4.0;
    const int threads = std::max(1, std::min(thread_setting(), (int)(products / 262144.0)));
    run_on_threads(threads, threads, [&](int share, int) {
        struct Target {
            double *data;
            size_t stride;
            int sa, sb, a, b;
        };
        std::vector<Target> mine;
        for (size_t p = (size_t)share; p < pairs.size(); p += (size_t)threads) {
            const Pair &pair = pairs[p];
            const CachedBlock kept = cached_w_block(pair.a, pair.b);
            for (int x = 0; x < cats[pair.a]; x++) std::fill_n(kept.data + (size_t)x * kept.stride, cats[pair.b], 0.0);
            mine.push_back(Target{kept.data, kept.stride, table->offset[(size_t)pair.a], table->offset[(size_t)pair.b],
                                  pair.a, pair.b});
        }
        for (int i = 0; i < (int)X->nrow; i++) {
            if (!row_used(X, i)) continue;
            const int *count = table->count.data() + (size_t)i * V;
            const int *column = table->column.data() + (size_t)i * E;
            const double *value = table->value.data() + (size_t)i * E;
            for (const Target &t : mine)
                for (int x = 0; x < count[t.a]; x++) {
                    double *row = t.data + (size_t)column[t.sa + x] * t.stride;
                    const double vx = value[t.sa + x];
                    for (int y = 0; y < count[t.b]; y++) row[column[t.sb + y]] += vx * value[t.sb + y];
                }
        }
    });
    for (const Pair &pair : pairs) mark_w_block_valid(pair.a, pair.b);
}

void release_row_entries() { row_entries = RowEntryTable(); }
