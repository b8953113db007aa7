#include "classify/discriminant.h"

#include <cmath>
#include <cstdint>

#include <R.h>

#include "fit/fit_state.h"
#include "matrix/copy.h"
#include "matrix/multiply.h"
#include "matrix/print.h"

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
    double *weights = nullptr;     // 1 - eigenvalue, by dimension
    double *scores = nullptr;      // the record's score, by dimension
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
                    alloc_some_doubles(&work.weights, classes) == 0 && alloc_some_doubles(&work.scores, classes) == 0;
    return work;
}

void print_data_line(long r, const double *record, uint32_t variables, long actual, long assigned)
{
    Rprintf("%ld: Data", r);
    for (uint32_t i = 0; i < 4 && i < variables; i++) Rprintf(i == 2 ? " (%ld)" : " %ld", whole(record[1 + i]));
    Rprintf(", class %ld assigned to %ld\n", actual, assigned);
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

int do_discriminant(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                    int *counts, int *offsets, int in_play_count, int variable_count, double **knots,
                    Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                    int expand)
{
    return discriminant_classes(records, eigenvalues, eigenvectors, coefficients, counts, offsets, in_play_count,
                                variable_count, knots, cost_matrix, prior_matrix, error_rate, misclass, expand,
                                nullptr);
}

int discriminant_classes(Matrix *records, Matrix *eigenvalues, Matrix *eigenvectors, Matrix *coefficients,
                         int *counts, int *offsets, int in_play_count, int variable_count, double **knots,
                         Matrix *cost_matrix, Matrix *prior_matrix, double *error_rate, Matrix *misclass,
                         int expand, int *assigned_classes)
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
    for (uint32_t d = 0; d < classes; d++) work.weights[d] = 1.0 - eigenvalues->data[d];
    if (misclass != nullptr) zero_matrix(misclass);

    // The last dimension is never used, and at most s - 1 are.  A dimension of
    // weight 0 or less (eigenvalue 1 or more) has no finite distance and is left out.
    const uint32_t first_dim = classes > s ? classes - s : 0;
    const uint32_t end_dim = classes >= 1 ? classes - 1 : 0;
    const auto used = [&](uint32_t d) { return work.weights[d] > 0.0; };
    const double *theta = eigenvectors->data;
    const uint32_t theta_cols = eigenvectors->ncol;

    Matrix *costs = cost_matrix;
    double error_sum = 0.0;
    long n_rec = 0;
    const uint32_t columns = records->ncol;
    const bool fold = xval_indices != nullptr && xval_lower < xval_upper;
    for (uint32_t r = 0; r < records->nrow; r++) {
        if (fold && ((long)r < xval_lower || (long)r >= xval_upper)) continue;
        n_rec++;
        double *record = records->data + (size_t)r * columns;
        for (uint32_t d = first_dim; d < end_dim; d++)
            if (used(d))
                work.scores[d] = sum_of_phis(variable_count, full_phi->data + d * s, counts, offsets, knots,
                                             record + 1);

        uint32_t assigned = 0;
        double smallest = 0.0;
        for (uint32_t q = 0; q < classes; q++) {
            double distance = 0.0;
            for (uint32_t d = first_dim; d < end_dim; d++) {
                if (!used(d)) continue;
                const double theta_dq = theta[d * theta_cols + q];
                const double f = work.scores[d];
                double term = (theta_dq - f) * (theta_dq - f) / work.weights[d];
                if (costs != nullptr) {
                    // The first element of row q off the diagonal.
                    const double c = costs->data[q * costs->ncol + (q == 0 ? 1 : 0)];
                    if (c > 0.0) {
                        term /= c;
                    } else {
                        Rprintf("Illegal cost matrix: abandoning!\n");
                        costs = nullptr;
                    }
                }
                distance += term;
                if (verbose >= 2) {
                    Rprintf("Theta is %f, my_sum is %f, divided by %f\n", theta_dq, f, work.weights[d]);
                    Rprintf("Dist is...%f\n", distance);
                }
            }
            if (verbose >= 2) Rprintf("  Class ctr %ld, dist %8.8f...\n", (long)q, distance);
            if (q == 0 || distance < smallest) {
                assigned = q;
                smallest = distance;
            }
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
