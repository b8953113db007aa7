/*
 * Builds the sums that the scoring solutions work from: class-by-column margins first, then the
 * tables u and w, which are globals set up by prepare_eigen_matrices. fill_margin_holder has to
 * run before the fills of u and w, because it sets number_of_vars and supplies the margins, class
 * counts and column starts they read. U comes from the margins and class counts alone, while W
 * goes back to the training rows and takes only its categorical diagonals from the margins. Both
 * tables are symmetric and are filled for pairs of variables in ascending order, with each cross
 * block mirrored. An all-numeric solution then has its constant column added last.
 */
#include "scoring/margins.h"

#include <vector>

#include <R.h>

#include "state/fit_state.h"
#include "scoring/category_rows.h"
#include "scoring/work_matrices.h"

using namespace category_rows;

// Walks the used rows once, counting each in its class and adding its columns for the variables in
// play. The margins are cleared even when only the starts are wanted.
int fill_margin_holder(Matrix *margins, int *perm, int p, Matrix *X, int *cats, double **knots,
                       int *starts, int *class_counts, int *types)
{
    number_of_vars = (int)X->ncol - 1;
    zero_matrix(margins);
    // The last margin row holds totals over the classes, so there is one count fewer than there
    // are rows. Writing k + 1 < nrow avoids the unsigned wrap that nrow - 1 would have at zero.
    if (class_counts != nullptr && margins->nrow > 1)
        for (uint32_t k = 0; k + 1 < margins->nrow; k++) class_counts[k] = 0;

    // For a permuted variable (p >= 0) the starts are used as they stand, so they must already
    // match the variables in play.
    if (p == PERMUTE_NONE || p == PERMUTE_STARTS_ONLY) {
        recompute_starts(starts, cats);
        if (p == PERMUTE_STARTS_ONLY) return 1;
    }

    for (int i = 0; i < (int)X->nrow; i++) {
        if (!row_used(X, i)) continue;
        const int k = class_of(X, i);
        if (class_counts != nullptr) class_counts[k]++;
        for (int j = 0; j < number_of_vars; j++) {
            if (!in_play(j)) continue;
            add_to_margins(margins, k, X, i, j, p, perm, cats, knots, starts, types);
        }
    }
    return 1;
}

// Each element is the sum over classes of M[k][r] * M[k][c] / n_k. With class counts 2 and 4,
// column r holding 1 and 2, and column c holding 2 and 2, it is 1*2/2 + 2*2/4 = 2. Elements are
// assigned, not added to, so earlier contents in these blocks do not matter.
int fill_row_of_u_submatrices(Matrix *X, int s, int *cats, int *starts, int *class_counts,
                              Matrix *margins)
{
    const int C = number_of_classes;
    for (int r = starts[s]; r < starts[s] + cats[s]; r++) {
        // Starting at s is enough because the blocks with earlier variables were mirrored when
        // those variables had their turn.
        for (int t = s; t < number_of_vars; t++) {
            if (!in_play(t)) continue;
            for (int c = starts[t]; c < starts[t] + cats[t]; c++) {
                double sum = 0.0;
                for (int k = 0; k < C; k++) {
                    // Checked before the division. Elements written before this return stay in u.
                    if (class_counts[k] == 0) {
                        Rprintf("Number in class %ld is 0! Abort!\n", (long)k);
                        return 0;
                    }
                    sum += at(margins, k, r) * at(margins, k, c) / class_counts[k];
                    if (verbose > 3)
                        Rprintf("Row %ld, col %ld, class %ld, adding %f * %f / %ld = %f\n", (long)r,
                                (long)c, (long)k, at(margins, k, r), at(margins, k, c),
                                (long)class_counts[k], sum);
                }
                at(u, r, c) = sum;
                at(u, c, r) = sum;
            }
        }
    }
    return 1;
}

int fill_u(Matrix *X, int *cats, int *starts, int *class_counts, Matrix *margins)
{
    for (int s = 0; s < number_of_vars; s++)
        if (in_play(s)) fill_row_of_u_submatrices(X, s, cats, starts, class_counts, margins);
    return 1;
}

void append_constant_margins(Matrix *margins, const int *class_counts)
{
    const int C = number_of_classes;
    // The margins must already have been sized with the extra column. Counts 3 and 5 put 3, 5 and
    // 8 into it.
    const int c0 = (int)margins->ncol - 1;
    double total = 0.0;
    for (int k = 0; k < C; k++) {
        at(margins, k, c0) = class_counts[k];
        total += class_counts[k];
    }
    at(margins, C, c0) = total;
}

void append_constant_column(Matrix *margins, Matrix *W, Matrix *U, const int *class_counts)
{
    const int C = number_of_classes;
    const int c0 = (int)margins->ncol - 1;
    // Has to come first: the loops below run up to and including c0, so they read the constant's
    // own margins for the corner element.
    append_constant_margins(margins, class_counts);
    // The constant is 1 in every row, so its product with column r sums to that column's total.
    for (int r = 0; r <= c0; r++) at(W, r, c0) = at(W, c0, r) = at(margins, C, r);
    if (U == nullptr) return;
    for (int r = 0; r <= c0; r++) {
        double sum = 0.0;
        // An empty class is skipped here to avoid dividing by zero. For the others n_k cancels,
        // leaving M[k][r] up to rounding.
        for (int k = 0; k < C; k++)
            if (class_counts[k] != 0) sum += at(margins, k, r) * at(margins, k, c0) / class_counts[k];
        at(U, r, c0) = at(U, c0, r) = sum;
    }
}

namespace {

// Categorical s: its diagonal from the margin totals, its blocks with every
// later variable from the used rows.
void fill_categorical_w_row(Matrix *X, int s, double **knots, int *cats, int *starts,
                            Matrix *margins, int p, int *perm, int *types)
{
    const int C = number_of_classes;
    // A row has at most one category of s, and 1 * 1 = 1, so the diagonal is the category's row
    // count and the rest of the block stays zero. The margins must therefore have been filled for
    // the same p and perm.
    for (int r = starts[s]; r < starts[s] + cats[s]; r++) at(w, r, r) = at(margins, C, r);

    for (int i = 0; i < (int)X->nrow; i++) {
        if (!row_used(X, i)) continue;
        const int a = code_of(value_of(X, i, s, p, perm), cats[s]);
        // Without a valid category of s the row has no column here, so it adds nothing to any
        // block of s.
        if (a < 0) continue;
        const int R = starts[s] + a;
        for (int t = s + 1; t < number_of_vars; t++) {
            if (!in_play(t)) continue;
            const double v = value_of(X, i, t, p, perm);
            if (!is_numeric(types, t)) {
                const int b = code_of(v, cats[t]);
                if (b < 0) continue;
                const int c = starts[t] + b;
                // Adds to the upper element and copies the new sum to its mirror.
                at(w, c, R) = at(w, R, c) += 1.0;
                continue;
            }
            double d;
            // The loop has no bound of its own; it ends when hinge returns a negative value.
            for (int q = 0; (d = hinge(v, knots[t], cats[t], q)) >= 0.0; q++) {
                const int c = starts[t] + q;
                at(w, c, R) = at(w, R, c) += d;
                if (verbose > 4)
                    Rprintf("%ld: Adding obs - knot %ld (%f) to spot %ld %ld giving %f\n", (long)i,
                            (long)q, d, (long)R, (long)c, at(w, R, c));
            }
        }
    }
}

// Numeric s: its hinge values against itself and every later variable.
void fill_numeric_w_row(Matrix *X, int s, double **knots, int *cats, int *starts, int p, int *perm,
                        int *types)
{
    for (int i = 0; i < (int)X->nrow; i++) {
        if (!row_used(X, i)) continue;
        const double vs = value_of(X, i, s, p, perm);
        // A value below the first knot has no non-zero column, so the row can be left out before
        // the other variables are read.
        if (hinge(vs, knots[s], cats[s], 0) < 0.0) continue;
        for (int t = s; t < number_of_vars; t++) {
            if (!in_play(t)) continue;
            const double vt = value_of(X, i, t, p, perm);
            double da;
            if (!is_numeric(types, t)) {
                const int b = code_of(vt, cats[t]);
                if (b < 0) continue;
                const int c = starts[t] + b;
                for (int a = 0; (da = hinge(vs, knots[s], cats[s], a)) >= 0.0; a++) {
                    const int r = starts[s] + a;
                    at(w, c, r) = at(w, r, c) += da;
                }
                continue;
            }
            const double shown = X->data[(size_t)i * X->ncol + (size_t)t + 1];
            for (int a = 0; (da = hinge(vs, knots[s], cats[s], a)) >= 0.0; a++) {
                const int r = starts[s] + a;
                for (int b = 0; b < cats[t]; b++) {
                    const double eb = vt - knots[t][b];
                    if (verbose > 4)
                        Rprintf("Obs %ld is %f, minus knot %ld %ld -- %f -- gives %f\n", (long)i, shown,
                                (long)t, (long)b, knots[t][b], eb);
                    // Relies on ascending knots: once one lies above the value, so do the rest.
                    // The negated test also stops on NaN.
                    if (!(eb >= 0.0)) break;
                    const int c = starts[t] + b;
                    // With t equal to s, both orders of each knot pair are visited. A value of 5
                    // with knots 1 and 3 has hinge values 4 and 2, adding 16, 8, 8 and 4.
                    at(w, r, c) += da * eb;
                    if (verbose > 4)
                        Rprintf("%ld: Adding %f * %f = %f to spot %ld %ld, giving %f\n", (long)i, da, eb,
                                da * eb, (long)r, (long)c, at(w, r, c));
                    // Mirroring inside a variable's own block would count its off-diagonal
                    // products twice, as the loops reach both halves themselves.
                    if (t != s) at(w, c, r) = at(w, r, c);
                }
            }
        }
    }
}

}  // namespace

int fill_row_of_w_submatrices(Matrix *X, int s, double **knots, int *cats, int *starts,
                              Matrix *margins, int p, int *perm, int *types)
{
    if (is_numeric(types, s))
        fill_numeric_w_row(X, s, knots, cats, starts, p, perm, types);
    else
        fill_categorical_w_row(X, s, knots, cats, starts, margins, p, perm, types);
    return 1;
}

namespace {

// One non-zero category column of a row: its column, its value (1 for a
// category, the hinge value for a knot) and its variable.
struct Entry {
    int column;
    double value;
    int variable;
    // Decides whether products within the variable's own block are added.
    bool numeric;
};

// W row by row: each used row adds the products of its non-zero columns.
// Every element receives the same terms in the same row order as the block
// walk of fill_row_of_w_submatrices, so the sums are the same to the bit;
// the walk is kept for the levels that trace its steps.
void fill_w_by_rows(Matrix *X, double **knots, const int *cats, const int *starts, Matrix *margins, int p,
                    const int *perm, const int *types)
{
    const int C = number_of_classes;
    std::vector<int> playing;
    int columns = 0;
    for (int j = 0; j < number_of_vars; j++) {
        if (!in_play(j)) continue;
        playing.push_back(j);
        // An upper bound on one row's entries: a categorical variable gives at most one, a numeric
        // one at most one per knot. The buffer is sized once from it and never grows.
        columns += cats[j];
        if (!is_numeric(types, j))
            for (int r = starts[j]; r < starts[j] + cats[j]; r++) at(w, r, r) = at(margins, C, r);
    }
    std::vector<Entry> entries((size_t)columns);
    for (int i = 0; i < (int)X->nrow; i++) {
        if (!row_used(X, i)) continue;
        // Entries left from the previous row lie beyond n and are not read.
        size_t n = 0;
        for (int j : playing) {
            const double v = value_of(X, i, j, p, perm);
            if (!is_numeric(types, j)) {
                const int a = code_of(v, cats[j]);
                if (a >= 0) entries[n++] = Entry{starts[j] + a, 1.0, j, false};
                continue;
            }
            double d;
            for (int q = 0; (d = hinge(v, knots[j], cats[j], q)) >= 0.0; q++) entries[n++] = Entry{starts[j] + q, d, j, true};
        }
        for (size_t x = 0; x < n; x++) {
            const Entry &ex = entries[x];
            for (size_t y = 0; y < n; y++) {
                const Entry &ey = entries[y];
                // A categorical variable's own block is skipped because its diagonal was already
                // set from the margins; adding 1 here would count the row twice.
                if (ey.variable == ex.variable) {
                    // a numeric variable's own block holds every product of its knots
                    if (ex.numeric) at(w, ex.column, ey.column) += ex.value * ey.value;
                } else if (ey.variable > ex.variable) {
                    // Pairs with an earlier variable need no branch, since the mirror covers them.
                    // A category in column 2 and hinge values 4 and 2 in columns 3 and 4 add 4 to
                    // (2,3) and 2 to (2,4).
                    at(w, ey.column, ex.column) = at(w, ex.column, ey.column) += ex.value * ey.value;
                }
            }
        }
    }
}

}  // namespace

// W must be zero on entry, because both routes add to its elements.
int fill_w(Matrix *X, double **knots, int *cats, int *starts, Matrix *margins, int p, int *perm,
           int *types)
{
    // The block walk's trace lines print only above level 4, so lower levels take the row-wise
    // route, which reads each variable once per row.
    if (verbose <= 4) {
        fill_w_by_rows(X, knots, cats, starts, margins, p, perm, types);
        return 1;
    }
    for (int s = 0; s < number_of_vars; s++)
        if (in_play(s)) fill_row_of_w_submatrices(X, s, knots, cats, starts, margins, p, perm, types);
    return 1;
}
