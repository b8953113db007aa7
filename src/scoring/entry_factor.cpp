#include "scoring/entry_factor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <R.h>
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>

#include "state/fit_state.h"
#include "scoring/category_rows.h"
#include "scoring/class_space.h"
#include "scoring/cross_products.h"
#include "scoring/kept_blocks.h"
#include "scoring/low_rank.h"
#include "scoring/ordered.h"
#include "scoring/table_cache.h"
#include "support/threads.h"

namespace {

// The columns of a variable outside the model (or the constant's one) against
// the model's m columns.
struct Term {
    int q = 0;
    int rows = 0;              // the model columns it is carried to
    // rows x q, row-major: R11^-T of its W block with the model (the
    // constant's own; a variable's lies in the factor's side-by-side table)
    std::vector<double> R12;
    std::vector<double> S;     // q x q: R12'R12
    std::vector<double> Sc;    // q: R12' times the constant's R12
    std::vector<double> T;     // q x C: R12'Z1
};

// The variable that entered last, kept until the candidates are carried by it.
struct Entered {
    int variable = -1;
    int q = 0;
    int m = 0;                 // the model's columns before it
    std::vector<double> L;     // q x q, column-major, upper: its diagonal block of the factor
    std::vector<double> R12;   // m x q, row-major
    std::vector<double> Xc;    // q: the constant's new rows
    std::vector<double> Z;     // q x C: its rows of Z1
};

struct EntryFactor {
    bool valid = false;
    unsigned long generation = 0;
    double ridge = 0.0;
    int classes = 0;
    std::vector<int> variables;          // the model, in entry order
    int m = 0;
    std::vector<double> R;               // m x m upper, packed by columns
    std::vector<double> Z1;              // m x C, row-major
    std::vector<double> ZZ;              // C x C: Z1'Z1
    std::vector<Term> terms;             // per variable
    // The candidates' R12 side by side, so that an entry carries them all in
    // one pass: row i holds each carried term's row i at its columns.  The
    // columns of a term no longer carried are zeros until the table is
    // packed again.
    std::vector<double> side;            // side_rows x side_width, row-major
    int side_rows = 0;                   // the model's columns it is carried to
    size_t side_width = 0;
    std::vector<long> side_at;           // per variable: its first column there, or -1
    size_t side_dead = 0;                // columns of terms no longer carried
    Term constant;                       // the constant column's (while no categorical variable entered)
    Entered entered;
    bool carried = true;                 // the terms are carried by the last entry
    // What a stage's candidates would each scan the variables for, taken
    // once when the stage is made ready: the model in play without an
    // ordered variable, and all numeric (so that a numeric candidate brings
    // the constant column).
    const int *stage_types = nullptr;
    bool stage_unordered = false, stage_numeric = false;
};
EntryFactor factor;

// Variable j's margins scaled by the class counts: G = M' D^-1/2 (q x C,
// row-major), and its column totals (its W entries with the constant).
void margins_of(int j, const int *cats, const int *counts, std::vector<double> &G, std::vector<double> &totals)
{
    const int q = cats[j], C = factor.classes;
    const CachedBlock margins = cached_margins(j);
    G.resize((size_t)q * C);
    totals.resize((size_t)q);
    for (int x = 0; x < q; x++) {
        for (int k = 0; k < C; k++)
            G[(size_t)x * C + k] = margins.data[(size_t)k * margins.stride + x] * (1.0 / std::sqrt((double)counts[k]));
        totals[(size_t)x] = margins.data[(size_t)C * margins.stride + x];
    }
}

// The constant column's G (1 x C) and its own W entry, the row count.
void constant_margins(const int *counts, std::vector<double> &G, double &total)
{
    const int C = factor.classes;
    G.resize((size_t)C);
    total = 0.0;
    for (int k = 0; k < C; k++) {
        G[(size_t)k] = counts[k] * (1.0 / std::sqrt((double)counts[k]));
        total += counts[k];
    }
}

// The small dense steps, through R's BLAS and LAPACK.
const double unit = 1.0;

// Cholesky factor of the n x n column-major A in place (upper, A = L'L);
// false when A is not positive definite.
bool cholesky(std::vector<double> &A, int n)
{
    if (n == 0) return true;
    int info = 0;
    F77_CALL(dpotrf)("U", &n, A.data(), &n, &info FCONE);
    return info == 0;
}

// Solves L'X = B in place (L n x n upper column-major; B n x k row-major,
// which is X' column-major: X'L = B').
void forward(const std::vector<double> &L, int n, double *B, int k)
{
    if (n == 0 || k == 0) return;
    F77_CALL(dtrsm)("R", "U", "N", "N", &k, &n, &unit, L.data(), &n, B, &k FCONE FCONE FCONE FCONE);
}

// out (a x b, row-major) += sign X'Y for X rows x a and Y rows x b, both
// row-major: out' += sign Y'X with the column-major views.
void add_cross(const double *X, int a, const double *Y, int b, int rows, double *out, double sign)
{
    if (a == 0 || b == 0 || rows == 0) return;
    F77_CALL(dgemm)("N", "T", &b, &a, &rows, &sign, Y, &b, X, &a, &unit, out, &b FCONE FCONE);
}

// Term j's columns of the side-by-side table are let go: zeros from now on.
void let_go(int j)
{
    EntryFactor &f = factor;
    const long at = f.side_at[(size_t)j];
    if (at < 0) return;
    const int q = f.terms[(size_t)j].q;
    for (int i = 0; i < f.side_rows; i++) std::fill_n(f.side.data() + (size_t)i * f.side_width + at, q, 0.0);
    f.side_at[(size_t)j] = -1;
    f.side_dead += (size_t)q;
}

// Drops the columns let go once they are as many as half the others: the
// passes over the table then stay within half again of what they need.
void pack_side_table()
{
    EntryFactor &f = factor;
    const size_t live = f.side_width - f.side_dead;
    if (f.side_dead == 0 || 2 * f.side_dead < live) return;
    std::vector<std::pair<long, int>> kept;   // old column, count
    std::vector<long> at(f.side_at.size(), -1);
    size_t next = 0;
    for (size_t j = 0; j < f.side_at.size(); j++) {
        if (f.side_at[j] < 0) continue;
        kept.emplace_back(f.side_at[j], f.terms[j].q);
        at[j] = (long)next;
        next += (size_t)f.terms[j].q;
    }
    std::vector<double> packed((size_t)f.side_rows * next);
    for (int i = 0; i < f.side_rows; i++) {
        const double *from = f.side.data() + (size_t)i * f.side_width;
        double *to = packed.data() + (size_t)i * next;
        for (const auto &k : kept) to = std::copy_n(from + k.first, k.second, to);
    }
    f.side = std::move(packed);
    f.side_width = next;
    f.side_at = std::move(at);
    f.side_dead = 0;
}

Term fresh_term(int q, int C)
{
    Term t;
    t.q = q;
    t.S.assign((size_t)q * q, 0.0);
    t.Sc.assign((size_t)q, 0.0);
    t.T.assign((size_t)q * C, 0.0);
    return t;
}

bool is_ordered(const int *types, int j) { return types[j] != VAR_NUMERIC && types[j] != VAR_UNORDERED; }

// The factor's tables are those the cache holds; no ordered variable is in
// play (its scores are fitted under constraints, which no factor gives).
bool cache_serves_but_order()
{
    if ((classification != 1 && classification != 2) || !(ridge > 0.0) || verbose > 3) return false;
    return cached_class_counts() != nullptr && factor.generation == table_cache_generation();
}

bool cache_serves(const int *types) { return cache_serves_but_order() && !ordered_in_play(types); }

// The model in entry order, without `but`.
std::vector<int> model_in_entry_order(int but)
{
    std::vector<int> model;
    for (int j = 0; j < number_of_vars; j++)
        if (am_i_in[j] >= 0 && j != but) model.push_back(j);
    std::sort(model.begin(), model.end(), [](int a, int b) { return am_i_in[a] < am_i_in[b]; });
    return model;
}

bool constant_alive(const int *types) { return constant_columns(types) == 1; }

// The constant's part of a solution with the model: its diagonal element of
// the factor and its row of Z (1 x C); false when not positive.
bool constant_part(const int *counts, double &rho, std::vector<double> &z)
{
    std::vector<double> G;
    double total;
    constant_margins(counts, G, total);
    const double d = total + factor.ridge - factor.constant.S[0];
    if (!(d > 0.0)) return false;
    rho = std::sqrt(d);
    z.resize((size_t)factor.classes);
    for (int k = 0; k < factor.classes; k++) z[(size_t)k] = (G[(size_t)k] - factor.constant.T[(size_t)k]) / rho;
    return true;
}

// The discriminant scaling's score from Z'Z: its class-space matrix
// M (W + ridge I)^-1 M' = D^1/2 Z'Z D^1/2.
bool discriminant_score(std::vector<double> &S, const int *counts, double *score)
{
    const int C = factor.classes;
    for (int k = 0; k < C; k++)
        for (int l = 0; l < C; l++) S[(size_t)k * C + l] *= std::sqrt((double)counts[k] * (double)counts[l]);
    return class_space_score(S, C, score);
}

// The factor of the model in play: the carried one, with the constant's
// column last for an all-numeric model.
struct ModelFactor {
    bool constant = false;
    int width = 0;
    double rho = 0.0;           // the constant's diagonal element
    std::vector<double> zc;     // and its row of Z
};

// False when the factor does not hold the model in play or the low-rank form
// does not apply to it.
bool model_factor(const int *types, ModelFactor &full)
{
    const EntryFactor &f = factor;
    if (!f.valid || !cache_serves(types) || f.variables != model_in_entry_order(-1)) return false;
    full.constant = constant_alive(types);
    if (full.constant && f.constant.rows != f.m) return false;
    full.width = f.m + (full.constant ? 1 : 0);
    const int *counts = cached_class_counts();
    if (!low_rank_applies(f.classes, full.width, counts)) return false;
    return !full.constant || constant_part(counts, full.rho, full.zc);
}

// Solves R v = t in place for k vectors at once (k x width, each vector's
// values in the factor's order), each vector's arithmetic as alone: every
// value takes the columns after its own in descending order.  The columns
// go a band at a time from the last; the band's own rows are solved here,
// then the rows above it take the band's columns in pieces on the thread
// team (a thread for every 2^17 or so products).
void back_substitute(const ModelFactor &full, double *t, int k)
{
    const EntryFactor &f = factor;
    const int m = f.m;
    const size_t width = (size_t)full.width;
    if (full.constant)
        for (int j = 0; j < k; j++) {
            double *v = t + (size_t)j * width;
            v[m] /= full.rho;
            subtract_scaled(v, f.constant.R12.data(), v[m], m);
        }
    const auto column = [&](int c) { return f.R.data() + (size_t)c * (c + 1) / 2; };
    constexpr int band = 128;
    for (int hi = m; hi > 0; hi -= band) {
        const int lo = std::max(0, hi - band);
        for (int c = hi - 1; c >= lo; c--)
            for (int j = 0; j < k; j++) {
                double *v = t + (size_t)j * width;
                v[c] /= column(c)[c];
                subtract_scaled(v + lo, column(c) + lo, v[c], c - lo);
            }
        if (lo == 0) break;
        const double work = (double)lo * (hi - lo) * k;
        const int threads = std::max(1, std::min(thread_setting(), (int)(work / 131072.0)));
        const int piece_rows = (lo + threads - 1) / threads;
        run_on_threads(threads, threads, [&](int piece, int) {
            const int from = piece * piece_rows, rows = std::min(lo, from + piece_rows) - from;
            if (rows <= 0) return;
            for (int c = hi - 1; c >= lo; c--)
                for (int j = 0; j < k; j++) {
                    double *v = t + (size_t)j * width;
                    subtract_scaled(v + from, column(c) + from, v[c], rows);
                }
        });
    }
}

// Zeros n values, in pieces on the thread team where there are many (the
// eigenvectors of a wide model are mostly zeros).
void zero_values(double *x, size_t n)
{
    constexpr size_t piece = 1 << 16;
    const int pieces = (int)((n + piece - 1) / piece);
    const int threads = std::max(1, std::min(thread_setting(), pieces / 2));
    run_on_threads(threads, pieces, [&](int p, int) {
        const size_t from = (size_t)p * piece;
        std::fill(x + from, x + std::min(n, from + piece), 0.0);
    });
}

// Where each column of the factor sits in the tables.
std::vector<int> table_columns(const int *cats, const int *starts, const ModelFactor &full)
{
    std::vector<int> column;
    for (int v : factor.variables)
        for (int a = 0; a < cats[v]; a++) column.push_back(starts[v] + a);
    if (full.constant) column.push_back(full.width - 1);
    return column;
}

bool enter(int b, const int *cats, const int *types, double ridge_value)
{
    const std::vector<int> before = model_in_entry_order(b);
    if (before.empty()) {
        // the first variable: a new factor for the run's tables
        factor = EntryFactor();
        factor.generation = table_cache_generation();
        factor.ridge = ridge_value;
        factor.classes = number_of_classes;
        factor.terms.resize((size_t)number_of_vars);
        factor.side_at.assign((size_t)number_of_vars, -1);
        for (int j = 0; j < number_of_vars; j++) {
            factor.terms[(size_t)j] = fresh_term(std::max(cats[j], 0), factor.classes);
            factor.side_at[(size_t)j] = (long)factor.side_width;
            factor.side_width += (size_t)factor.terms[(size_t)j].q;
        }
        factor.constant = fresh_term(1, factor.classes);
        factor.ZZ.assign((size_t)factor.classes * factor.classes, 0.0);
        factor.valid = true;
    }
    EntryFactor &f = factor;
    const int C = f.classes;
    if (!f.valid || !f.carried || !cache_serves(types) || f.ridge != ridge_value || f.variables != before ||
        !cached_margins_valid(b) || f.terms[(size_t)b].rows != f.m || f.side_rows != f.m ||
        f.side_at[(size_t)b] < 0) {
        f.valid = false;
        return false;
    }
    const int *counts = cached_class_counts();
    Term &tb = f.terms[(size_t)b];
    const int q = tb.q, m = f.m;

    // b's diagonal block of the factor
    std::vector<double> own, G, totals;
    if (!kept_own_block(b, cats, types, factor.classes, own)) {
        f.valid = false;
        return false;
    }
    margins_of(b, cats, counts, G, totals);
    Entered &e = f.entered;
    e = Entered();
    e.variable = b;
    e.q = q;
    e.m = m;
    e.L.resize((size_t)q * q);
    for (int x = 0; x < q; x++)
        for (int y = 0; y < q; y++)
            e.L[(size_t)y * q + x] = own[(size_t)x * q + y] - tb.S[(size_t)x * q + y] + (x == y ? f.ridge : 0.0);
    if (!cholesky(e.L, q)) {
        f.valid = false;
        return false;
    }
    // its R12 from the side-by-side table, which it leaves
    e.R12.resize((size_t)m * q);
    for (int i = 0; i < m; i++)
        std::copy_n(f.side.data() + (size_t)i * f.side_width + f.side_at[(size_t)b], q, e.R12.data() + (size_t)i * q);
    let_go(b);

    // its rows of Z1: L^-T (G_b - T_b)
    e.Z.resize((size_t)q * C);
    for (size_t i = 0; i < e.Z.size(); i++) e.Z[i] = G[i] - tb.T[i];
    forward(e.L, q, e.Z.data(), C);

    // the constant, carried while it may still be in play: the model with b
    // all numeric
    const bool alive = constant_alive(types) && f.constant.rows == m;
    if (alive) {
        Term &tc = f.constant;
        e.Xc = totals;
        add_cross(e.R12.data(), q, tc.R12.data(), 1, m, e.Xc.data(), -1.0);
        forward(e.L, q, e.Xc.data(), 1);
        tc.R12.insert(tc.R12.end(), e.Xc.begin(), e.Xc.end());
        tc.rows += q;
        add_cross(e.Xc.data(), 1, e.Xc.data(), 1, q, tc.S.data(), 1.0);
        add_cross(e.Xc.data(), 1, e.Z.data(), C, q, tc.T.data(), 1.0);
    }

    // R11 grows by b's columns
    for (int c = 0; c < q; c++) {
        for (int i = 0; i < m; i++) f.R.push_back(e.R12[(size_t)i * q + c]);
        for (int i = 0; i <= c; i++) f.R.push_back(e.L[(size_t)c * q + i]);
    }
    f.Z1.insert(f.Z1.end(), e.Z.begin(), e.Z.end());
    add_cross(e.Z.data(), C, e.Z.data(), C, q, f.ZZ.data(), 1.0);
    f.m += q;
    f.variables.push_back(b);
    tb = Term();
    f.carried = false;
    f.stage_types = nullptr;
    return true;
}

void scan_stage(const int *types)
{
    EntryFactor &f = factor;
    f.stage_types = types;
    f.stage_unordered = !ordered_in_play(types);
    f.stage_numeric = true;
    for (int v : f.variables) f.stage_numeric = f.stage_numeric && types[v] == VAR_NUMERIC;
}

bool ready_for_stage(const int *cats, const int *types)
{
    EntryFactor &f = factor;
    if (!f.valid) return false;
    scan_stage(types);
    if (f.carried) return true;
    const Entered &e = f.entered;
    const int b = e.variable, qb = e.q, C = f.classes;
    std::vector<int> carried;
    for (int j = 0; j < number_of_vars; j++) {
        Term &t = f.terms[(size_t)j];
        if (am_i_in[j] != STATE_OUT || is_ordered(types, j)) {
            if (am_i_in[j] == STATE_DELETED || is_ordered(types, j)) {
                let_go(j);
                t = Term();
            }
            continue;
        }
        if (t.rows != e.m || f.side_at[(size_t)j] < 0) {   // left behind: solved the usual way
            let_go(j);
            continue;
        }
        if (!cached_w_block_valid(std::min(b, j), std::max(b, j))) {
            f.valid = false;
            return false;
        }
        carried.push_back(j);
    }
    pack_side_table();

    // The new rows of every carried term, X = L^-T (W_bj - R12_b'R12_j),
    // start as its W block with b.
    if (f.side_rows != e.m) {
        f.valid = false;
        return false;
    }
    const size_t width = f.side_width;
    f.side.resize((size_t)(e.m + qb) * width, 0.0);
    f.side_rows = e.m + qb;
    double *rows = f.side.data() + (size_t)e.m * width;
    for (int j : carried) {
        const CachedBlock block = cached_w_block(std::min(b, j), std::max(b, j));
        const size_t at = (size_t)f.side_at[(size_t)j];
        const int q = f.terms[(size_t)j].q;
        for (int x = 0; x < qb; x++)
            for (int y = 0; y < q; y++)
                rows[(size_t)x * width + at + y] = b <= j ? block.data[(size_t)x * block.stride + y]
                                                          : block.data[(size_t)y * block.stride + x];
    }

    // Pieces of about 64 columns of whole terms go to the thread team (enough
    // of them that the threads finish together), a thread for every 2^18 or
    // so products: fewer would cost more to hand out than they save.
    std::vector<size_t> piece_start{0};
    size_t columns = 0;
    for (size_t i = 0; i < carried.size(); i++) {
        columns += (size_t)f.terms[(size_t)carried[i]].q;
        if (columns >= 64 && i + 1 < carried.size()) {
            piece_start.push_back(i + 1);
            columns = 0;
        }
    }
    piece_start.push_back(carried.size());
    const int pieces = (int)piece_start.size() - 1;
    const double work = (double)(e.m + qb) * qb * (double)(width - f.side_dead);
    const int threads = std::max(1, std::min({thread_setting(), pieces, (int)(work / 262144.0)}));
    const double *xc = e.Xc.empty() ? nullptr : e.Xc.data();
    run_on_threads(threads, pieces, [&](int piece, int) {
        const size_t from = piece_start[(size_t)piece], to = piece_start[(size_t)piece + 1];
        if (from == to) return;
        const size_t first = (size_t)f.side_at[(size_t)carried[from]];
        const int last = carried[to - 1];
        const size_t end = (size_t)f.side_at[(size_t)last] + (size_t)f.terms[(size_t)last].q;
        subtract_cross(e.R12.data(), qb, e.m, f.side.data(), width, rows, width, first, end);
        solve_rows_upper(e.L.data(), qb, rows, width, first, end);
        // each term's products with its new rows, row after row as dgemm
        // takes them: S += X'X, Sc += X'xc, T += X'Z
        for (size_t i = from; i < to; i++) {
            Term &t = f.terms[(size_t)carried[i]];
            const double *X = rows + f.side_at[(size_t)carried[i]];
            const int q = t.q;
            for (int y = 0; y < q; y++)
                for (int l = 0; l < qb; l++) {
                    const double xl = X[(size_t)l * width + y];
                    for (int z = 0; z < q; z++) t.S[(size_t)y * q + z] += xl * X[(size_t)l * width + z];
                    if (xc != nullptr) t.Sc[(size_t)y] += xl * xc[l];
                    for (int k = 0; k < C; k++) t.T[(size_t)y * C + k] += xl * e.Z[(size_t)l * C + k];
                }
            t.rows += qb;
        }
    });
    f.entered = Entered();
    f.carried = true;
    return true;
}

}  // namespace

void forget_entry_factor()
{
    factor.valid = false;
    forget_treated_model();
}

void release_entry_factor()
{
    factor = EntryFactor();
    release_treated_model();
}

bool entry_factor_model_solution(const int *cats, int *starts, const int *types, Matrix *values,
                                 Matrix *vectors)
{
    const int C = factor.classes;
    ModelFactor full;
    if (!model_factor(types, full)) return false;
    const int width = full.width;
    if ((int)values->nrow != width || (int)vectors->nrow != width || (int)vectors->ncol != width) return false;

    std::vector<double> S(factor.ZZ), lambda, work;
    if (full.constant) add_cross(full.zc.data(), C, full.zc.data(), C, 1, S.data(), 1.0);
    if (!small_symmetric_eigen(S, C, true, lambda, work)) return false;

    std::fill(values->data, values->data + (width - C), 0.0);
    std::copy(lambda.begin(), lambda.end(), values->data + (width - C));
    zero_values(vectors->data, (size_t)width * width);

    // the starts the margins' fill sets, which the classification reads too
    category_rows::recompute_starts(starts, cats);
    const std::vector<int> column = table_columns(cats, starts, full);
    std::vector<int> solved;   // the eigenvalues that are positive
    for (int j = 0; j < C; j++)
        if (lambda[(size_t)j] > 0.0) solved.push_back(j);
    const int k = (int)solved.size();
    std::vector<double> t((size_t)k * width);
    for (int a = 0; a < k; a++) {
        // v = R^-1 Z y / sqrt(lambda)
        const int j = solved[(size_t)a];
        const double scale = 1.0 / std::sqrt(lambda[(size_t)j]);
        const double *y = S.data() + (size_t)j * C;
        for (int i = 0; i < width; i++) {
            const double *z = i < factor.m ? &factor.Z1[(size_t)i * C] : full.zc.data();
            double s = 0.0;
            for (int l = 0; l < C; l++) s += z[l] * y[l];
            t[(size_t)a * width + i] = s * scale;
        }
    }
    back_substitute(full, t.data(), k);
    for (int a = 0; a < k; a++) {
        double *row = vectors->data + (size_t)(width - C + solved[(size_t)a]) * width;
        for (int i = 0; i < width; i++) row[column[(size_t)i]] = t[(size_t)a * width + i];
    }
    // what a solution prints
    if (NAG_status != 0) Rprintf("Eigen NAG status is %li\n", (long)NAG_status);
    return true;
}

bool entry_factor_holds_model(const int *types, int width)
{
    ModelFactor full;
    return model_factor(types, full) && full.width == width;
}

bool entry_factor_inverse_product(const int *cats, const int *starts, const int *types, Matrix *out)
{
    const int C = factor.classes;
    ModelFactor full;
    if (!model_factor(types, full) || (int)out->nrow != full.width || (int)out->ncol != C) return false;
    const int width = full.width;
    const int *counts = cached_class_counts();
    const std::vector<int> column = table_columns(cats, starts, full);
    // R^-T M' is Z D^1/2
    std::vector<double> t((size_t)C * width);
    for (int k = 0; k < C; k++) {
        const double root = std::sqrt((double)counts[k]);
        for (int i = 0; i < width; i++)
            t[(size_t)k * width + i] = (i < factor.m ? factor.Z1[(size_t)i * C + k] : full.zc[(size_t)k]) * root;
    }
    back_substitute(full, t.data(), C);
    for (int k = 0; k < C; k++)
        for (int i = 0; i < width; i++) out->data[(size_t)column[(size_t)i] * C + k] = t[(size_t)k * width + i];
    return true;
}

// A factor too large for the memory there is is forgotten: the usual
// solutions serve instead.
bool enter_into_entry_factor(int b, const int *cats, const int *types, double ridge_value)
{
    try {
        return enter(b, cats, types, ridge_value);
    } catch (const std::bad_alloc &) {
        release_entry_factor();
        return false;
    }
}

bool entry_factor_ready_for_stage(const int *cats, const int *types)
{
    try {
        return ready_for_stage(cats, types);
    } catch (const std::bad_alloc &) {
        release_entry_factor();
        return false;
    }
}

bool entry_factor_score(int j, const int *cats, const int *types, double *score, std::vector<double> &lambda)
{
    EntryFactor &f = factor;
    const int C = f.classes;
    // the model's scans as the stage took them (the model in play is the factor's)
    if (!f.valid || !f.carried || f.stage_types != types || !f.stage_unordered || !cache_serves_but_order() ||
        is_ordered(types, j) || !cached_margins_valid(j))
        return false;
    // a categorical candidate of the discriminant scaling gets its diagonal
    // treatment, which no factor gives
    if (classification == 2 && types[j] != VAR_NUMERIC) return diagonal_score(j, factor.variables, cats, types, factor.ridge, C, score);
    const Term &t = f.terms[(size_t)j];
    if (t.rows != f.m || t.q != std::max(cats[j], 0)) return false;
    const int *counts = cached_class_counts();
    const bool con = f.stage_numeric && types[j] == VAR_NUMERIC;
    if (con && f.constant.rows != f.m) return false;
    const int q = t.q, r = q + (con ? 1 : 0);
    if (!low_rank_applies(C, f.m + r, counts)) return false;

    std::vector<double> own, G, totals;
    if (!kept_own_block(j, cats, types, factor.classes, own)) return false;
    margins_of(j, cats, counts, G, totals);

    // its diagonal block of the factor, with the constant's column last
    std::vector<double> A((size_t)r * r);
    for (int x = 0; x < q; x++)
        for (int y = 0; y < q; y++)
            A[(size_t)y * r + x] = own[(size_t)x * q + y] - t.S[(size_t)x * q + y] + (x == y ? f.ridge : 0.0);
    std::vector<double> B((size_t)r * C);
    for (int x = 0; x < q; x++)
        for (int k = 0; k < C; k++) B[(size_t)x * C + k] = G[(size_t)x * C + k] - t.T[(size_t)x * C + k];
    if (con) {
        std::vector<double> Gc;
        double total;
        constant_margins(counts, Gc, total);
        for (int x = 0; x < q; x++) A[(size_t)q * r + x] = A[(size_t)x * r + q] = totals[(size_t)x] - t.Sc[(size_t)x];
        A[(size_t)q * r + q] = total + f.ridge - f.constant.S[0];
        for (int k = 0; k < C; k++) B[(size_t)q * C + k] = Gc[(size_t)k] - f.constant.T[(size_t)k];
    }
    if (!cholesky(A, r)) return false;
    forward(A, r, B.data(), C);

    std::vector<double> S(f.ZZ), work;
    add_cross(B.data(), C, B.data(), C, r, S.data(), 1.0);
    if (classification == 2) return discriminant_score(S, counts, score);
    if (!small_symmetric_eigen(S, C, false, lambda, work)) return false;
    *score = lambda[(size_t)C - 2];
    return true;
}
