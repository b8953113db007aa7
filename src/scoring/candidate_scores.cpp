#include "scoring/candidate_scores.h"

#include <algorithm>

#include "state/fit_state.h"
#include "scoring/table_cache.h"

namespace {

bool in_play_with(int j, int candidate) { return am_i_in[j] >= 0 || j == candidate; }

// A view on scratch storage, shaped like the fit's work matrix.
Matrix view(std::vector<double> &data, uint32_t nrow, uint32_t ncol)
{
    // Resizing keeps what an earlier candidate left, so the caller must write every element that
    // is read later. The view's pointer holds only until the vector is resized again.
    data.resize((size_t)nrow * ncol);
    Matrix M{};
    M.data = data.data();
    M.nrow = nrow;
    M.ncol = ncol;
    M.storage = STORAGE_REGULAR;
    return M;
}

// Rows x columns of a kept block into the tables at (row0, col0), and
// mirrored at (col0, row0).
void place(Matrix &W, const CachedBlock &block, int rows, int columns, int row0, int col0)
{
    for (int x = 0; x < rows; x++)
        for (int y = 0; y < columns; y++) {
            const double v = block.data[(size_t)x * block.stride + (size_t)y];
            W.data[(size_t)(row0 + x) * W.ncol + (size_t)(col0 + y)] = v;
            W.data[(size_t)(col0 + y) * W.ncol + (size_t)(row0 + x)] = v;
        }
}

}  // namespace

bool solvable_apart(const Matrix *X, const int *cats, double **knots, const int *types, int candidate)
{
    // The range test on candidate must come before it indexes am_i_in.
    if (classification != 1 || !(ridge > 0.0) || candidate < 0 || am_i_in[candidate] != STATE_OUT) return false;
    if (verbose > 4 || !table_cache_ready(X, cats, knots, types) || !model_factor_vouched(candidate, ridge))
        return false;
    const int *counts = cached_class_counts();
    if (counts == nullptr) return false;
    if (ordered_in_play(types, candidate)) return false;
    for (int j = 0; j < number_of_vars; j++) {
        if (!in_play_with(j, candidate)) continue;
        if (!cached_margins_valid(j)) return false;
        // Blocks are asked for with the lower variable index first, the same order solve_apart
        // fetches them in.
        if (j != candidate && !cached_w_block_valid(std::min(j, candidate), std::max(j, candidate))) return false;
    }
    // Only a numeric candidate needs its own block kept; a categorical one's is rebuilt from its
    // margin totals.
    if (types[candidate] == VAR_NUMERIC && !cached_w_block_valid(candidate, candidate)) return false;
    return low_rank_applies(number_of_classes, solution_columns(cats, types, candidate), counts);
}

int solve_apart(const int *cats, const int *types, int candidate, CandidateScratch &s, double *score)
{
    const int V = number_of_vars, C = number_of_classes;
    const int *counts = cached_class_counts();

    // The column starts the solution's margin step would set.
    s.starts.assign((size_t)V, 0);
    // Variables in play get consecutive columns; others repeat the start before them. With cats 3,
    // 2, 4, variable 0 in the model and candidate 2, the starts are 0, 0, 3 and e is 7.
    int e = 0;
    bool numeric_only = true;
    if (V >= 2) {
        for (int j = 0; j < V; j++) {
            if (in_play_with(j, candidate)) {
                s.starts[(size_t)j] = e;
                e += cats[j];
                numeric_only = numeric_only && types[j] == VAR_NUMERIC;
            } else if (j > 0) {
                s.starts[(size_t)j] = s.starts[(size_t)j - 1];
            }
        }
    } else {
        e = cats[candidate];
        numeric_only = types[candidate] == VAR_NUMERIC;
    }
    // The constant column is added last, and only when every variable in play is numeric: e of 7
    // then gives width 8 and c0 7.
    const bool constant = numeric_only;
    const int width = e + (constant ? 1 : 0), c0 = width - 1;
    const int *starts = s.starts.data();

    // The margins as the cache holds them, the constant's from the class counts.
    Matrix M = view(s.margins, (uint32_t)C + 1, (uint32_t)width);
    std::fill(s.margins.begin(), s.margins.end(), 0.0);
    for (int j = 0; j < V; j++) {
        if (!in_play_with(j, candidate)) continue;
        const CachedBlock kept = cached_margins(j);
        // Row C, after the C class rows, holds the totals over the classes, which W's diagonal and
        // constant row use below.
        for (int k = 0; k <= C; k++)
            std::copy_n(kept.data + (size_t)k * kept.stride, cats[j], s.margins.data() + (size_t)k * width + starts[j]);
    }
    if (constant) {
        double total = 0.0;
        for (int k = 0; k < C; k++) {
            s.margins[(size_t)k * width + c0] = counts[k];
            total += counts[k];
        }
        s.margins[(size_t)C * width + c0] = total;
    }

    // Only the candidate's rows and columns of W are read: its blocks with the
    // model, its own block and the constant's row.
    Matrix W = view(s.w, (uint32_t)width, (uint32_t)width);
    const int cs = starts[candidate], cn = cats[candidate];
    for (int v = 0; v < V; v++) {
        if (am_i_in[v] < 0) continue;
        const int a = std::min(v, candidate), b = std::max(v, candidate);
        place(W, cached_w_block(a, b), cats[a], cats[b], starts[a], starts[b]);
    }
    if (types[candidate] == VAR_NUMERIC) {
        place(W, cached_w_block(candidate, candidate), cn, cn, cs, cs);
    } else {
        // A row falls in at most one category, so this block is diagonal with the category totals.
        // The zeros are written out because the scratch may hold old values.
        for (int x = 0; x < cn; x++)
            for (int y = 0; y < cn; y++)
                W.data[(size_t)(cs + x) * width + (size_t)(cs + y)] =
                    x == y ? s.margins[(size_t)C * width + (size_t)(cs + x)] : 0.0;
    }
    // The constant is 1 on each row, so its product with column r is that column's total, and the
    // corner is the row count.
    if (constant)
        for (int r = 0; r <= c0; r++)
            W.data[(size_t)r * width + c0] = W.data[(size_t)c0 * width + r] = s.margins[(size_t)C * width + r];

    int info = factor_solution(&W, ridge, candidate, starts, cats, constant, true, s.low_rank);
    if (info != 0) return info;
    // The eigenvalues come in ascending order, so the second-largest is at width - 2, index 6 for
    // width 8.
    Matrix values = view(s.values, (uint32_t)width, 1);
    info = solve_low_rank(&M, counts, &values, nullptr, false, s.low_rank, false);
    // On a failed status *score stays unwritten, so the caller must test the result before using
    // it.
    if (info != 0) return info;
    *score = s.values[(size_t)width - 2];
    return 0;
}
