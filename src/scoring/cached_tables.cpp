#include "scoring/cached_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "state/fit_state.h"
#include "scoring/category_rows.h"
#include "scoring/margins.h"
#include "scoring/table_cache.h"
#include "scoring/work_matrices.h"
#include "support/double_pairs.h"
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

uint64_t bits_of(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double *w_at(int r, int c) { return w->data + (size_t)r * w->ncol + (size_t)c; }

// Every element +0.0, as the plain fill's sums start: a -0.0 or any other
// start would not give the same bits.  +0.0 is the one double whose bits are
// all zero, so one pass ORs the bits together without a branch an element.
bool all_positive_zeros(const Matrix *M)
{
    const size_t n = element_count(M);
    uint64_t any[4] = {0, 0, 0, 0};
    size_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (int l = 0; l < 4; l++) any[l] |= bits_of(M->data[k + l]);
    for (; k < n; k++) any[0] |= bits_of(M->data[k]);
    return (any[0] | any[1] | any[2] | any[3]) == 0;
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

// The used rows' values of every variable, for the prefills of a run's
// stages: made once while the cache's blocks last.  A numeric variable's
// hinge values lie side by side with the other numeric variables' (zero where
// its walk has ended), so that a row adds to a stretch of candidates' columns
// in one loop; a categorical variable keeps its code (-1 for none), the one
// column its indicator sets.  A zero in place of an ended walk adds nothing to
// a sum of products of hinge values and indicators: such a sum starts at +0.0
// and only grows, and a zero added to +0.0 or to a positive sum leaves it as
// it is -- unless a hinge value is infinite (0 x inf), so such a table is not
// used, nor one beyond the memory bound.
struct RowTable {
    unsigned long generation = 0;
    const double *data = nullptr;
    bool ready = false, usable = false;
    int rows = 0;                 // the used rows, in their order
    int hinge_width = 0;          // numeric columns of a row
    int code_width = 0;           // categorical variables
    size_t strip_width = 0;       // all columns: the numeric ones, then the categories
    std::vector<int> place;       // per variable: its first hinge column, or its code's
    std::vector<int> strip_at;    // per variable: its first column in the strip
    std::vector<double> hinges;   // rows x hinge_width
    std::vector<int> codes;       // rows x code_width
    std::vector<double> strip;    // the sums of the variable just added: its columns x all columns
};
RowTable row_table;

// Beyond this many doubles' worth the prefill leaves the blocks to the fills.
constexpr size_t max_row_table_doubles = size_t(4) << 20;

// Lays out the columns and fills the values of the used rows; false when
// the table cannot be used.
bool make_row_table(RowTable &t, Matrix *X, double **knots, const int *cats, const int *types)
{
    const int V = number_of_vars, n = (int)X->nrow;
    t.place.assign((size_t)V, 0);
    t.strip_at.assign((size_t)V, 0);
    t.hinge_width = t.code_width = 0;
    int category_columns = 0;
    for (int j = 0; j < V; j++) {
        if (is_numeric(types, j)) {
            t.place[(size_t)j] = t.hinge_width;
            t.hinge_width += cats[j];
        } else {
            t.place[(size_t)j] = t.code_width++;
        }
    }
    for (int j = 0; j < V; j++) {
        if (is_numeric(types, j)) {
            t.strip_at[(size_t)j] = t.place[(size_t)j];
        } else {
            t.strip_at[(size_t)j] = t.hinge_width + category_columns;
            category_columns += cats[j];
        }
    }
    t.strip_width = (size_t)t.hinge_width + (size_t)category_columns;
    if ((double)n * (t.hinge_width + 0.5 * t.code_width) > (double)max_row_table_doubles) return false;

    std::vector<int> used;
    for (int i = 0; i < n; i++)
        if (row_used(X, i)) used.push_back(i);
    t.rows = (int)used.size();
    t.hinges.assign((size_t)t.rows * t.hinge_width, 0.0);
    t.codes.assign((size_t)t.rows * t.code_width, -1);
    std::atomic<bool> finite{true};
    constexpr int rows_a_piece = 2048;   // a thread's start costs more than a smaller piece saves
    run_on_threads(thread_setting(), (t.rows + rows_a_piece - 1) / rows_a_piece, [&](int piece, int) {
        for (int r = piece * rows_a_piece; r < std::min(t.rows, (piece + 1) * rows_a_piece); r++) {
            const int i = used[(size_t)r];
            double *h = t.hinges.data() + (size_t)r * t.hinge_width;
            int *c = t.codes.data() + (size_t)r * t.code_width;
            for (int j = 0; j < V; j++) {
                const double v = value_of(X, i, j, PERMUTE_NONE, nullptr);
                if (!is_numeric(types, j)) {
                    c[t.place[(size_t)j]] = code_of(v, cats[j]);
                    continue;
                }
                double d;
                for (int q = 0; (d = hinge(v, knots[j], cats[j], q)) >= 0.0; q++) {
                    h[t.place[(size_t)j] + q] = d;
                    if (!std::isfinite(d)) finite.store(false, std::memory_order_relaxed);
                }
            }
        }
    });
    return finite.load();
}

// Lets go of the hinge columns of the numeric variables that a run's
// prefills no longer ask for (they entered or left the run), once they are
// half as many as the others: every prefill reads all the rows' hinge
// values.  False when a variable asked for was let go before (the fills
// then sum its blocks).
bool pack_row_table(RowTable &t, int v, const std::vector<int> &others, const int *cats, const int *types)
{
    const int V = number_of_vars;
    std::vector<char> wanted((size_t)V, 0);
    wanted[(size_t)v] = 1;
    for (int j : others) wanted[(size_t)j] = 1;
    int live = 0;
    for (int j = 0; j < V; j++) {
        if (!wanted[(size_t)j] || !is_numeric(types, j)) continue;
        if (t.place[(size_t)j] < 0) return false;
        live += cats[j];
    }
    const int dead = t.hinge_width - live;
    if (dead == 0 || 2 * dead < live) return true;
    std::vector<int> place((size_t)V, -1);
    int next = 0;
    for (int j = 0; j < V; j++) {
        if (!is_numeric(types, j)) {
            place[(size_t)j] = t.place[(size_t)j];
        } else if (wanted[(size_t)j]) {
            place[(size_t)j] = next;
            next += cats[j];
        }
    }
    std::vector<double> hinges((size_t)t.rows * next);
    for (int r = 0; r < t.rows; r++) {
        const double *from = t.hinges.data() + (size_t)r * t.hinge_width;
        double *to = hinges.data() + (size_t)r * next;
        for (int j = 0; j < V; j++)
            if (is_numeric(types, j) && wanted[(size_t)j]) to = std::copy_n(from + t.place[(size_t)j], cats[j], to);
    }
    const int shift = next - t.hinge_width;   // the categories' strip columns follow the hinges
    for (int j = 0; j < V; j++)
        t.strip_at[(size_t)j] = is_numeric(types, j) ? place[(size_t)j] : t.strip_at[(size_t)j] + shift;
    t.strip_width = (size_t)((long)t.strip_width + shift);
    t.hinges = std::move(hinges);
    t.place = std::move(place);
    t.hinge_width = next;
    return true;
}

// The table for this cache generation, or null when it cannot be used.
const RowTable *row_table_for(Matrix *X, double **knots, const int *cats, const int *types)
{
    RowTable &t = row_table;
    if (!t.ready || t.generation != table_cache_generation() || t.data != X->data) {
        t.ready = false;
        t.usable = make_row_table(t, X, knots, cats, types);
        if (!t.usable) {   // kept as a verdict only
            std::vector<double>().swap(t.hinges);
            std::vector<int>().swap(t.codes);
        }
        t.generation = table_cache_generation();
        t.data = X->data;
        t.ready = true;
    }
    return t.usable ? &t : nullptr;
}

// One thread's share of the strip: stretches of numeric candidates' hinge
// columns, and categorical candidates.  A stretch runs on over a gap of up
// to stretch_gap columns of other variables, whose sums are only scratch:
// a loop's start and its last odd columns cost more.
constexpr int stretch_gap = 16;
struct Share {
    std::vector<std::pair<int, int>> stretches;   // hinge columns [first, end)
    std::vector<std::pair<int, int>> categories;  // code column, first strip column
};

// to[k] += value * from[k] for k in [first, end).
inline void add_scaled(double *__restrict to, const double *__restrict from, double value, int first, int end)
{
    int k = first;
#if ZELMOR_DOUBLE_PAIRS
    const double_pair scale = {value, value};
    for (; k + 4 <= end; k += 4) {
        pair_at(to + k) += scale * pair_at(from + k);
        pair_at(to + k + 2) += scale * pair_at(from + k + 2);
    }
    if (k + 2 <= end) {
        pair_at(to + k) += scale * pair_at(from + k);
        k += 2;
    }
#endif
    for (; k < end; k++) to[k] += value * from[k];
}

// Adds one row's entry `value` of the added variable to its strip row: the
// row's product with every column of the share's candidates.
inline void add_products(double *strip_row, double value, const double *hinges, const int *codes,
                         const Share &share)
{
    for (const std::pair<int, int> &s : share.stretches) add_scaled(strip_row, hinges, value, s.first, s.second);
    for (const std::pair<int, int> &c : share.categories) {
        const int a = codes[c.first];
        if (a >= 0) strip_row[c.second + a] += value;   // times the indicator, 1
    }
}

}  // namespace

void prefill_w_blocks(Matrix *X, double **knots, const int *cats, const int *types, int v,
                      const std::vector<int> &others)
{
    if (verbose > 4 || !table_cache_ready(X, cats, knots, types)) return;
    std::vector<int> wanted;
    std::vector<Share> shares;
    const RowTable *table = nullptr;
    size_t width = 0;
    try {
        for (int j : others)
            if (j != v && !cached_w_block_valid(std::min(v, j), std::max(v, j))) wanted.push_back(j);
        if (wanted.empty()) return;
        std::sort(wanted.begin(), wanted.end());
        table = row_table_for(X, knots, cats, types);
        if (table == nullptr || !pack_row_table(row_table, v, others, cats, types)) return;
        width = table->strip_width;
        row_table.strip.assign((size_t)cats[v] * width, 0.0);

        // Each thread sums the columns of a share of the candidates over all
        // the rows, every element in row order as the fills do.  (A thread
        // for every 2^17 or so products: fewer would cost more to hand out
        // than they save.)
        long columns = 0;
        for (int j : wanted) columns += cats[j];
        const double products = (double)table->rows * (double)cats[v] * (double)columns;
        const int threads = (int)std::max(1.0, std::min((double)thread_setting(), products / 524288.0));
        shares.resize((size_t)threads);
        long done = 0;
        for (int j : wanted) {
            Share &share = shares[(size_t)std::min<long>(threads - 1, done * threads / std::max(columns, 1L))];
            done += cats[j];
            const int at = table->place[(size_t)j];
            if (!is_numeric(types, j))
                share.categories.emplace_back(at, table->strip_at[(size_t)j]);
            else if (!share.stretches.empty() && at - share.stretches.back().second <= stretch_gap)
                share.stretches.back().second = at + cats[j];
            else
                share.stretches.emplace_back(at, at + cats[j]);
        }
    } catch (const std::bad_alloc &) {
        row_table = RowTable();
        return;
    }

    double *strip = row_table.strip.data();
    const bool numeric = is_numeric(types, v);
    const int own = table->place[(size_t)v];
    run_on_threads((int)shares.size(), (int)shares.size(), [&](int item, int) {
        const Share &share = shares[(size_t)item];
        for (int r = 0; r < table->rows; r++) {
            const double *hinges = table->hinges.data() + (size_t)r * table->hinge_width;
            const int *codes = table->codes.data() + (size_t)r * table->code_width;
            if (!numeric) {
                const int a = codes[own];
                if (a >= 0) add_products(strip + (size_t)a * width, 1.0, hinges, codes, share);
                continue;
            }
            for (int x = 0; x < cats[v]; x++) {
                const double value = hinges[own + x];
                // an ended walk (or a value on its knot) adds only zeros
                if (value != 0.0) add_products(strip + (size_t)x * width, value, hinges, codes, share);
            }
        }
    });

    for (int j : wanted) {
        const CachedBlock kept = cached_w_block(std::min(v, j), std::max(v, j));
        const double *mine = strip + table->strip_at[(size_t)j];
        if (j > v) {
            copy_block(mine, width, kept.data, kept.stride, cats[v], cats[j]);
        } else {
            for (int y = 0; y < cats[j]; y++)
                for (int x = 0; x < cats[v]; x++) kept.data[(size_t)y * kept.stride + x] = mine[(size_t)x * width + y];
        }
        mark_w_block_valid(std::min(v, j), std::max(v, j));
    }
}

void release_row_table() { row_table = RowTable(); }
