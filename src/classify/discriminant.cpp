#include "classify/discriminant.h"
#include "classify/discriminant_spread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <R.h>

#include "state/fit_state.h"
#include "matrix/copy.h"
#include "matrix/multiply.h"
#include "matrix/print.h"
#include "support/double_pairs.h"
#include "support/threads.h"

namespace {

bool in_play(int v) { return am_i_in[v] >= STATE_TRYING; }

int next_in_play(int after, int variables)
{
    for (int v = after + 1; v < variables; v++)
        if (in_play(v)) return v;
    return variables;
}

// Whole part of a record value; a value beyond the 32-bit range (or NaN) has none.
long whole(double x)
{
    return std::fabs(x) < 2147483648.0 ? (long)x : (long)INT32_MIN;
}

// Spreads a short row of b scores over s = b + inserted positions, putting a
// fill value at the first column of every variable in play after the first.
// Never inserts more than asked nor reads past the short row.
void expand_row(double *full, uint32_t s, const double *short_row, uint32_t b, int inserted, int variables,
                const int *offsets, const double *fill_values)
{
    int last = -1;
    int count = 0;
    for (int v = 0; v < variables; v++)
        if (in_play(v)) {
            last = v;
            count++;
        }
    int v = count >= 2 ? next_in_play(next_in_play(-1, variables), variables) : 0;
    int done_inserting = 0;
    uint32_t placed = 0;
    for (uint32_t p = 0; p < s; p++) {
        const bool insert_here = offsets != nullptr && v <= last && offsets[v] == (int)p && done_inserting < inserted;
        if (insert_here || placed == b) {
            full[p] = fill_values != nullptr && insert_here ? fill_values[v] : 0.0;
            if (insert_here) {
                done_inserting++;
                v = next_in_play(v, variables);
            }
        } else {
            full[p] = short_row[placed++];
        }
    }
}

// The call's work matrices and arrays.
struct DiscriminantWork {
    Matrix *short_phi = nullptr;   // "Short Phi", K x b: retained category scores by dimension
    Matrix *short_row = nullptr;   // "Short Phi Row", a view on one row of it
    Matrix *full_phi = nullptr;    // "Phi", K x s: full score rows
    Matrix *full_row = nullptr;    // "Phi row", a view on one row of it
    double *whitened = nullptr;    // its standardised distance to a centre, by dimension used
    bool obtained = false;
};

DiscriminantWork make_work(Matrix *coefficients, Matrix *eigenvectors, uint32_t classes, uint32_t b, uint32_t s)
{
    DiscriminantWork work;
    Matrix *short_t = make_matrix(b, classes, "Short Phi T", STORAGE_REGULAR, ALLOC_DATA);
    if (short_t == nullptr) return work;
    matrix_multiply(coefficients, eigenvectors, short_t, TRANSPOSE_SECOND);
    work.short_phi = make_matrix(classes, b, "Short Phi", STORAGE_REGULAR, ALLOC_DATA);
    if (work.short_phi == nullptr) return work;
    matrix_copy_transpose(work.short_phi, short_t);
    free_matrix(short_t);
    work.obtained = (work.short_row = make_matrix(1, b, "Short Phi Row", STORAGE_REGULAR, ALLOC_NONE)) != nullptr &&
                    (work.full_phi = make_matrix(classes, s, "Phi", STORAGE_REGULAR, ALLOC_ZERO)) != nullptr &&
                    (work.full_row = make_matrix(1, s, "Phi row", STORAGE_REGULAR, ALLOC_NONE)) != nullptr &&
                    alloc_some_doubles(&work.whitened, classes) == 0;
    return work;
}

void print_data_line(long r, const double *record, uint32_t variables, long actual, long assigned)
{
    Rprintf("%ld: Data", r);
    for (uint32_t i = 0; i < 4 && i < variables; i++) Rprintf(i == 2 ? " (%ld)" : " %ld", whole(record[1 + i]));
    Rprintf(", class %ld assigned to %ld\n", actual, assigned);
}

// The dimensions used: from max(0, K - s) up to K - 2.  The last, the
// largest eigenvalue's, is the constant's: every class scores alike there.
struct Dimensions {
    uint32_t first, end;
    int count() const { return (int)(end - first); }
};

Dimensions dimensions_used(uint32_t classes, uint32_t s)
{
    const uint32_t first = classes > s ? classes - s : 0;
    const uint32_t end = classes >= 1 ? classes - 1 : 0;
    return {first, std::max(first, end)};
}

}  // namespace

int discriminant_dimensions(int classes, int score_columns)
{
    return classes < 1 || score_columns < 0 ? 0 : dimensions_used((uint32_t)classes, (uint32_t)score_columns).count();
}

namespace {

// Records are scored a block of rows at a time.
constexpr int rows_a_block = 32;

// sum[i] += (x[i] - t) * p where x[i] is above bound, +0.0 elsewhere, for
// the rows of a block.
inline void add_knot_terms(double *sum, const double *x, double t, double bound, double p)
{
#if ZELMOR_DOUBLE_PAIRS
    const double_pair tt = {t, t}, bb = {bound, bound}, pp = {p, p};
    for (int i = 0; i < rows_a_block; i += 2) {
        const double_pair xx = pair_at(x + i), term = (xx - tt) * pp;
        auto above = xx > bb;   // all ones where above, else 0
        pair_at(sum + i) += (double_pair)((decltype(above))term & above);
    }
#else
    for (int i = 0; i < rows_a_block; i++) {
        const double term = (x[i] - t) * p;
        sum[i] += x[i] > bound ? term : 0.0;
    }
#endif
}

// Scores records in the dimensions used, as sum_of_phis does a record in one
// dimension: the same terms added in the same order.  A numeric variable adds
// the terms of all its knots, those past the end of the walk as +0.0, which
// leaves a sum as it is (one that starts at +0.0 never becomes -0.0), so that
// no branch has to guess where each walk ends.  The walk is at knot q while
// the value is above every knot up to q: above the bound of q, their largest
// (not a number if one of them is).
struct RecordScorer {
    std::vector<int> model;      // the variables in the model, in order
    std::vector<double> bounds;  // per numeric variable in the model, a bound per knot
    std::vector<size_t> bound_at;
    const double *phi;           // the first dimension used's full score row
    uint32_t s;
    int m;
    const int *counts, *offsets;
    double *const *knots;

    RecordScorer(const DiscriminantWork &work, Dimensions dims, uint32_t s, int variable_count, const int *counts,
                 const int *offsets, double *const *knots)
        : bound_at((size_t)std::max(variable_count, 0)), phi(work.full_phi->data + (size_t)dims.first * s), s(s),
          m(dims.count()), counts(counts), offsets(offsets), knots(knots)
    {
        for (int v = 0; v < variable_count; v++) {
            if (am_i_in[v] < 0) continue;
            model.push_back(v);
            if (increase[v] != VAR_NUMERIC) continue;
            bound_at[v] = bounds.size();
            double largest = -INFINITY;
            for (int q = 0; q < counts[v]; q++) {
                const double t = knots[v][q];
                largest = std::isnan(largest) || std::isnan(t) ? NAN : std::max(largest, t);
                bounds.push_back(largest);
            }
        }
    }

    // The scores of records rows[0 .. n), n <= rows_a_block, into f, m a row.
    // The block's values of the model's variables are gathered first, record
    // by record, reading each one's cache lines in turn, into x (model x
    // block); then they are summed into sums (m x block) variable by
    // variable, with the rows in the inner loop, where the rows' sums do not
    // wait on each other.  The block's rows past n are not a number: their
    // walks end at once.
    void score_block(const Matrix *records, const uint32_t *rows, int n, double *x, double *sums, double *f) const
    {
        const size_t V = model.size();
        for (int i = 0; i < rows_a_block; i++) {
            const double *record = i < n ? records->data + (size_t)rows[i] * records->ncol + 1 : nullptr;
            for (size_t k = 0; k < V; k++) x[k * rows_a_block + i] = record != nullptr ? record[model[k]] : NAN;
        }
        std::fill(sums, sums + (size_t)m * rows_a_block, 0.0);
        for (size_t k = 0; k < V; k++, x += rows_a_block) {
            const int v = model[k];
            const double *row = phi + offsets[v];
            if (increase[v] != VAR_NUMERIC) {
                for (int i = 0; i < n; i++) {
                    const int column = (int)whole(x[i]);
                    for (int d = 0; d < m; d++) sums[d * rows_a_block + i] += row[(size_t)d * s + column];
                }
                continue;
            }
            const double *bound = bounds.data() + bound_at[v];
            for (int q = 0; q < counts[v]; q++)
                for (int d = 0; d < m; d++)
                    add_knot_terms(sums + (size_t)d * rows_a_block, x, knots[v][q], bound[q],
                                   row[(size_t)d * s + q]);
        }
        for (int i = 0; i < n; i++)
            for (int d = 0; d < m; d++) f[(size_t)i * m + d] = sums[(size_t)d * rows_a_block + i];
    }

    // The scores of the records `rows`, m a row, on the thread team.
    std::vector<double> score(const Matrix *records, const std::vector<uint32_t> &rows) const
    {
        std::vector<double> f(rows.size() * (size_t)std::max(m, 1));
        // pieces of whole blocks and some 2^18 terms (a thread's start costs
        // more than a smaller piece saves), at most 2048 rows
        size_t terms = 0;
        for (int v : model) terms += (size_t)(increase[v] == VAR_NUMERIC ? counts[v] : 1) * (size_t)std::max(m, 1);
        const size_t blocks = std::max<size_t>(1, (size_t)262144 / std::max<size_t>(terms * rows_a_block, 1));
        const size_t rows_a_piece = std::min<size_t>(2048, blocks * rows_a_block);
        const int pieces = (int)((rows.size() + rows_a_piece - 1) / rows_a_piece);
        run_on_threads(thread_setting(), pieces, [&](int piece, int) {
            std::vector<double> x(model.size() * rows_a_block), sums((size_t)m * rows_a_block);
            const size_t end = std::min(rows.size(), (size_t)(piece + 1) * rows_a_piece);
            for (size_t first = (size_t)piece * rows_a_piece; first < end; first += rows_a_block)
                score_block(records, rows.data() + first, (int)std::min<size_t>(rows_a_block, end - first),
                            x.data(), sums.data(), f.data() + first * m);
        });
        return f;
    }
};

bool outside_fold(long r)
{
    return xval_indices != nullptr && xval_lower < xval_upper && (r < xval_lower || r >= xval_upper);
}

// The class centres and spreads of the scores of the training rows (outside
// the fold range).
bool learn_spread(Matrix *rows, const RecordScorer &scorer, Dimensions dims, uint32_t classes,
                  const Matrix *prior_matrix, DiscriminantSpread &spread)
{
    const uint32_t columns = rows->ncol;
    // Rows of the fold range are the ones being classified, not learned from.
    std::vector<uint32_t> learned;
    std::vector<uint32_t> class_of;
    for (uint32_t r = 0; r < rows->nrow; r++) {
        const long a = whole(rows->data[(size_t)r * columns]);
        const bool held_out = xval_indices != nullptr && xval_lower < xval_upper && !outside_fold((long)r);
        if (held_out || a < 0 || a >= (long)classes) continue;
        learned.push_back(r);
        class_of.push_back((uint32_t)a);
    }
    return learn_discriminant_spread(scorer.score(rows, learned), class_of, dims.count(), classes, prior_matrix,
                                     class_rule_setting, spread);
}

}  // namespace

double sum_of_phis(int variable_count, double *phi_row, int *counts, int *offsets, double **knots,
                   double *record)
{
    double f = 0.0;
    for (int v = 0; v < variable_count; v++) {
        if (am_i_in[v] < 0) continue;
        const double x = record[v];
        if (increase[v] == VAR_NUMERIC) {
            const double *t = knots[v];
            for (int q = 0; q < counts[v] && t[q] < x; q++) f += (x - t[q]) * phi_row[offsets[v] + q];
        } else {
            f += phi_row[offsets[v] + (int)whole(x)];
        }
    }
    return f;
}

int expand_vector(Matrix *full_row, Matrix *short_row, int number_inserted, int variable_count,
                  int *offsets, double *fill_values)
{
    if (full_row->nrow != 1 || short_row->nrow != 1) {
        Rprintf("Expand vector called, but one has rows not equal 1\n");
        return 0;
    }
    if ((long)full_row->ncol != (long)number_inserted + (long)short_row->ncol) {
        Rprintf("Expand vector called, but sizes are wrong\n");
        return 0;
    }
    expand_row(full_row->data, full_row->ncol, short_row->data, short_row->ncol, number_inserted, variable_count,
               offsets, fill_values);
    return 1;
}

bool costs_divide_distances = true;

int do_discriminant(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                    int *counts, int *offsets, int in_play_count, int variable_count, double **knots,
                    Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                    int expand)
{
    return discriminant_classes(records, eigenvalues, eigenvectors, coefficients, counts, offsets, in_play_count,
                                variable_count, knots, cost_matrix, prior_matrix, error_rate, misclass, expand,
                                nullptr, nullptr, nullptr, nullptr);
}

int discriminant_classes(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                         int *counts, int *offsets, int in_play_count, int variable_count, double **knots,
                         Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                         int expand, int *assigned_classes, const DiscriminantSpread *given,
                         DiscriminantSpread *learned, double *shares)
{
    const uint32_t classes = eigenvalues->nrow;
    const uint32_t b = coefficients->nrow;
    const bool expanding = expand != 0 && in_play_count > 1;
    const uint32_t s = expanding ? b + (uint32_t)(in_play_count - 1) : b;

    DiscriminantWork work = make_work(coefficients, eigenvectors, classes, b, s);
    if (!work.obtained) {
        *error_rate = NAN;
        return 1;
    }
    Matrix *full_phi = work.full_phi;
    if (!expanding) {
        matrix_copy(full_phi, work.short_phi);
    } else {
        for (uint32_t d = 0; d < classes; d++) {
            work.short_row->data = work.short_phi->data + d * b;
            work.full_row->data = full_phi->data + d * s;
            expand_row(work.full_row->data, s, work.short_row->data, b, in_play_count - 1, variable_count, offsets,
                       nullptr);
        }
    }
    const Dimensions dims = dimensions_used(classes, s);
    const RecordScorer scorer(work, dims, s, variable_count, counts, offsets, knots);
    DiscriminantSpread spread;
    if (given != nullptr) {
        spread = *given;
    } else if (!learn_spread(training != nullptr ? training : records, scorer, dims, classes, prior_matrix, spread)) {
        Rprintf("The discriminant spread could not be had\n");
        *error_rate = NAN;
        return 1;
    }
    if (learned != nullptr) *learned = spread;
    if (misclass != nullptr) zero_matrix(misclass);

    Matrix *costs = cost_matrix;
    double error_sum = 0.0;
    long n_rec = 0;
    const uint32_t columns = records->ncol;
    const int m = dims.count();
    const double temperature = spread_temperature(spread);
    // the normalised priors that the probabilities are mixed with
    std::vector<double> floor_shares(classes, 1.0 / std::max(classes, 1u));
    double prior_total = 0.0;
    for (uint32_t q = 0; q < classes; q++) prior_total += std::max(spread_prior(prior_matrix, spread, q), 0.0);
    if (prior_total > 0.0)
        for (uint32_t q = 0; q < classes; q++)
            floor_shares[q] = std::max(spread_prior(prior_matrix, spread, q), 0.0) / prior_total;
    double *z = work.whitened;
    std::vector<uint32_t> classified;
    for (uint32_t r = 0; r < records->nrow; r++)
        if (!outside_fold((long)r)) classified.push_back(r);
    const std::vector<double> scores = scorer.score(records, classified);
    for (size_t e = 0; e < classified.size(); e++) {
        const uint32_t r = classified[e];
        n_rec++;
        double *record = records->data + (size_t)r * columns;
        const double *f = scores.data() + e * m;

        // The class of the smallest standardised distance, over the
        // temperature, less twice the log prior; a later class takes over
        // only with a strictly smaller one.
        uint32_t assigned = 0;
        double smallest = INFINITY;
        double *own_shares = shares != nullptr ? shares + (size_t)r * classes : nullptr;
        for (uint32_t q = 0; q < classes; q++) {
            double distance = spread_distance(spread, f, q, z);
            if (costs != nullptr && costs_divide_distances && m > 0) {
                // The first element of row q off the diagonal.
                const double c = costs->data[q * costs->ncol + (q == 0 ? 1 : 0)];
                if (c > 0.0) {
                    distance /= c;
                } else {
                    Rprintf("Illegal cost matrix: abandoning!\n");
                    costs = nullptr;
                }
            }
            if (verbose >= 2) {
                double running = 0.0;
                for (int d = 0; d < m && std::isfinite(distance); d++) {
                    running += z[d] * z[d];
                    const double *L = spread_factor_of(spread, q);
                    Rprintf("Theta is %f, my_sum is %f, divided by %f\n", spread.centres[(size_t)q * m + d], f[d],
                            L[d * m + d] * L[d * m + d]);
                    Rprintf("Dist is...%f\n", running);
                }
                Rprintf("  Class ctr %ld, dist %8.8f...\n", (long)q, distance);
            }
            const double pi = spread_prior(prior_matrix, spread, q);
            const double score = pi > 0.0 ? distance / temperature - 2.0 * std::log(pi) : INFINITY;
            if (own_shares != nullptr) own_shares[q] = score;
            if (score < smallest) {
                assigned = q;
                smallest = score;
            }
        }
        if (own_shares != nullptr) {
            double total = 0.0;
            for (uint32_t q = 0; q < classes; q++) {
                own_shares[q] = std::isfinite(smallest) ? std::exp(-0.5 * (own_shares[q] - smallest)) : 1.0;
                total += own_shares[q];
            }
            // a little of the priors, so that no share is exactly 0 or 1
            for (uint32_t q = 0; q < classes; q++)
                own_shares[q] =
                    (1.0 - discriminant_floor) * own_shares[q] / total + discriminant_floor * floor_shares[q];
        }

        if (assigned_classes != nullptr) assigned_classes[r] = (int)assigned;
        const long actual = whole(record[0]);
        const bool known_class = actual >= 0 && actual < (long)classes;
        if (misclass != nullptr && known_class) misclass->data[actual * misclass->ncol + assigned] += 1.0;
        if (actual != (long)assigned) {
            if (verbose >= 1) Rprintf("%ld: Misclass a %ld as a %ld\n", (long)r, actual, (long)assigned);
            error_sum += costs != nullptr && known_class ? costs->data[actual * costs->ncol + assigned] : 1.0;
        }
        if (verbose >= 2) print_data_line((long)r, record, columns > 0 ? columns - 1 : 0, actual, (long)assigned);
    }
    *error_rate = error_sum / (double)n_rec;

    if (verbose >= 1) {
        print_matrix(eigenvectors, PRINT_WIDE);
        print_matrix(full_phi, PRINT_WIDE);
    }
    free_matrix(work.short_phi);
    free_matrix(work.short_row);
    free_matrix(full_phi);
    free_matrix(work.full_row);
    return 1;
}
