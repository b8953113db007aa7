#include "scoring/low_rank.h"

#include <algorithm>
#include <cmath>

#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>

#include "state/fit_state.h"
#include "scoring/table_cache.h"

SolutionFactors solution_factors;

namespace {

// BLAS and LAPACK take every argument by address, so even these constants need storage.
const double unit = 1.0, nought = 0.0, minus_unit = -1.0;
const int step = 1;

// W is row-major while the factors are column-major; the size_t cast keeps the index from
// overflowing int on wide tables.
double w_at(const Matrix *W, int i, int j) { return W->data[(size_t)i * W->ncol + (size_t)j]; }

// The indices come out ascending, so two such lists can be compared with ==. A negative candidate
// excludes nothing and gives all the variables in play.
std::vector<int> variables_but(int candidate)
{
    std::vector<int> variables;
    for (int j = 0; j < number_of_vars; j++)
        if (am_i_in[j] >= STATE_TRYING && j != candidate) variables.push_back(j);
    return variables;
}

// True when the tables hold the factor's block on `columns`.
bool holds_block(const ColumnFactor &f, const Matrix *W, const std::vector<int> &columns)
{
    // Compares exactly, without a tolerance: a factor is reused only for the very same numbers,
    // and a NaN also refuses it. Only the upper triangle is kept in f.block, so only that is
    // compared.
    const int n = (int)columns.size();
    for (int j = 0; j < n; j++)
        for (int i = 0; i <= j; i++)
            if (f.block[(size_t)j * f.n + i] != w_at(W, columns[(size_t)i], columns[(size_t)j])) return false;
    return true;
}

// Solves R'Y = B in place for B (e x k, in the factor's order).
void forward(LowRankScratch &s, double *B, int k)
{
    // R' is lower triangular in blocks, so the first m rows are solved first and their share
    // R12'Y1 is taken off the remaining r rows before R22 is applied. B keeps the stride e
    // throughout, also for the part starting at row m.
    const int e = s.m + s.r, m = s.m, r = s.r;
    if (m > 0) {
        const int ld = s.model->n;
        F77_CALL(dtrsm)("L", "U", "T", "N", &m, &k, &unit, s.model->R.data(), &ld, B, &e FCONE FCONE FCONE FCONE);
        if (r > 0)
            F77_CALL(dgemm)("T", "N", &r, &k, &m, &minus_unit, s.R12.data(), &m, B, &e, &unit, B + m, &e FCONE FCONE);
    }
    if (r > 0) F77_CALL(dtrsm)("L", "U", "T", "N", &r, &k, &unit, s.R22.data(), &r, B + m, &e FCONE FCONE FCONE FCONE);
}

// Solves R x = y in place for one vector (in the factor's order).
void backward(LowRankScratch &s, double *x)
{
    // The reverse order of forward: the last r entries first, then R12 times them is subtracted
    // before R11 is applied.
    const int m = s.m, r = s.r;
    if (r > 0) F77_CALL(dtrsv)("U", "N", "N", &r, s.R22.data(), &r, x + m, &step FCONE FCONE FCONE);
    if (m > 0) {
        if (r > 0) F77_CALL(dgemv)("N", &m, &r, &minus_unit, s.R12.data(), &m, x + m, &step, &unit, x, &step FCONE);
        // The stride is the kept factor's n, which can exceed m: a 5-column factor with the
        // constant serves a 4-column use without it through its leading 4 x 4 part.
        const int ld = s.model->n;
        F77_CALL(dtrsv)("U", "N", "N", &m, s.model->R.data(), &ld, x, &step FCONE FCONE FCONE);
    }
}

// True when the upper part of the r x r column-major A is zero off its diagonal.
bool is_diagonal(const std::vector<double> &A, int r)
{
    for (int j = 0; j < r; j++)
        for (int i = 0; i < j; i++)
            if (A[(size_t)j * r + i] != 0.0) return false;
    return true;
}

// R12 and R22 of the columns after the model's m.  0 or dpotrf's status.
int factor_rest(const Matrix *W, double ridge, LowRankScratch &s)
{
    const int m = s.m, r = s.r;
    const int *order = s.order.data();
    s.R12.resize((size_t)m * r);
    s.R22.assign((size_t)r * r, 0.0);
    for (int j = 0; j < r; j++) {
        const int c = order[m + j];
        // A model column may lie after c in the tables, so this can read W below its diagonal:
        // both triangles must be filled between the model's columns and the others.
        for (int i = 0; i < m; i++) s.R12[(size_t)j * m + i] = w_at(W, order[i], c);
        for (int i = 0; i <= j; i++) s.R22[(size_t)j * r + i] = w_at(W, order[m + i], c);
        s.R22[(size_t)j * r + j] += ridge;
    }
    if (r == 0) return 0;
    // W + ridge I of a single categorical variable is diagonal: its factor
    // is the roots of the diagonal, as dpotrf would find them (every update
    // it makes subtracts only zeros), without its r^3 work.
    if (m == 0 && is_diagonal(s.R22, r)) {
        for (int j = 0; j < r; j++) {
            double &d = s.R22[(size_t)j * r + j];
            // Written as a negation so that NaN fails too; the status is the 1-based column, as
            // dpotrf reports it.
            if (!(d > 0.0)) return j + 1;
            d = std::sqrt(d);
        }
        return 0;
    }
    if (m > 0) {
        const int ld = s.model->n;
        F77_CALL(dtrsm)("L", "U", "T", "N", &m, &r, &unit, s.model->R.data(), &ld, s.R12.data(), &m
                        FCONE FCONE FCONE FCONE);
        // R22 becomes W22 + ridge I - R12'R12, upper triangle only, which is all that dpotrf reads
        // with "U".
        F77_CALL(dsyrk)("U", "T", &r, &m, &minus_unit, s.R12.data(), &m, &unit, s.R22.data(), &r FCONE FCONE);
    }
    int info = 0;
    F77_CALL(dpotrf)("U", &r, s.R22.data(), &r, &info FCONE);
    return info;
}

}  // namespace

// Assigning a fresh object gives up the vectors' capacity, which clearing them would not, and
// leaves the model factor invalid so that the next solution factors everything.
void release_solution_factors() { solution_factors = SolutionFactors(); }

bool small_symmetric_eigen(std::vector<double> &S, int C, bool vectors, std::vector<double> &values,
                           std::vector<double> &work, int *info)
{
    values.resize((size_t)C);
    // dsyev needs at least 3C - 1 doubles of work. It reads the upper triangle of S and overwrites
    // S, with the eigenvectors as columns when they are wanted.
    int lwork = std::max(1, 3 * C), status = 0;
    work.resize((size_t)lwork);
    F77_CALL(dsyev)(vectors ? "V" : "N", "U", &C, S.data(), &C, values.data(), work.data(), &lwork, &status
                    FCONE FCONE);
    if (info != nullptr) *info = status;
    return status == 0;
}

bool low_rank_applies(int classes, int columns, const int *class_counts)
{
    // solve_low_rank writes e - C zeros before the computed values and divides by the root of each
    // class count, so it needs C no larger than e and no empty class. With 3 classes, 3 columns
    // are refused and 4 accepted.
    if (classes < 2 || classes >= columns) return false;
    for (int k = 0; k < classes; k++)
        if (class_counts[k] <= 0) return false;
    return true;
}

bool model_factor_vouched(int candidate, double ridge)
{
    // The generation test stands in for comparing the block's numbers: once the cache's generation
    // moves on, the factor is no longer vouched for, though factor_solution may still accept it by
    // comparison.
    const ColumnFactor &f = solution_factors.model;
    return candidate >= 0 && f.valid && f.from_cache && f.ridge == ridge &&
           f.generation == table_cache_generation() && f.variables == variables_but(candidate);
}

int factor_solution(const Matrix *W, double ridge, int candidate, const int *starts, const int *cats,
                    bool constant, bool vouched, LowRankScratch &s)
{
    const int e = (int)W->nrow;
    s.model_variables = variables_but(candidate);

    // The model's columns first when its factor serves, then the others in
    // their own order.
    const ColumnFactor &model = solution_factors.model;
    // Example: with cats {2, 3}, starts {0, 2}, model variable 1 and candidate 0, the model's
    // columns are 2, 3, 4 and the order becomes 2, 3, 4, 0, 1, with m = 3 and r = 2. A constant
    // column the model's factor lacks falls among the r others.
    std::vector<int> model_columns;
    if (candidate >= 0 && model.valid && model.ridge == ridge && model.variables == s.model_variables) {
        for (int v : model.variables)
            for (int a = 0; a < cats[v]; a++) model_columns.push_back(starts[v] + a);
        if (model.constant && constant) model_columns.push_back(e - 1);
        if ((int)model_columns.size() > model.n || !(vouched || holds_block(model, W, model_columns)))
            model_columns.clear();
    }
    // This points into the global, not to a copy, so the kept factor must stay unchanged until the
    // solves with this scratch are done.
    s.model = model_columns.empty() ? nullptr : &model;
    s.m = (int)model_columns.size();
    s.r = e - s.m;
    s.order = std::move(model_columns);
    std::vector<char> placed((size_t)e, 0);
    for (int c : s.order) placed[(size_t)c] = 1;
    for (int c = 0; c < e; c++)
        if (!placed[(size_t)c]) s.order.push_back(c);
    return factor_rest(W, ridge, s);
}

void keep_model_factor(LowRankScratch &s, const Matrix *W, double ridge, bool constant, bool from_cache)
{
    ColumnFactor &f = solution_factors.model;
    const int e = (int)W->nrow;
    // Cleared first, so that an early return leaves no older factor in use. Only a factor made
    // whole (m = 0) and in table order is kept, since an extended one has its parts spread over
    // R11, R12 and R22.
    f.valid = false;
    if (s.m != 0 || s.r != e) return;
    for (int i = 0; i < e; i++)
        if (s.order[(size_t)i] != i) return;
    f.variables = s.model_variables;
    f.constant = constant;
    f.n = e;
    f.ridge = ridge;
    f.R = s.R22;
    f.block.resize((size_t)e * e);
    for (int j = 0; j < e; j++)
        for (int i = 0; i <= j; i++) f.block[(size_t)j * e + i] = w_at(W, i, j);
    f.generation = table_cache_generation();
    f.from_cache = from_cache;
    // The kept Z1 belongs to the previous R. Comparing margins would not reveal that R changed, so
    // it must be dropped here.
    f.z_rows = 0;
    f.valid = true;
}

void solve_factored(LowRankScratch &s, double *B, int k)
{
    const int e = (int)s.order.size();
    if (e == 0 || k == 0) return;
    // Works on a permuted copy, because the factor's order differs from the tables' once a model
    // comes first; the result is scattered back through the same order.
    s.B.resize((size_t)e * k);
    for (int j = 0; j < k; j++)
        for (int i = 0; i < e; i++) s.B[(size_t)j * e + i] = B[(size_t)j * e + s.order[(size_t)i]];
    forward(s, s.B.data(), k);
    for (int j = 0; j < k; j++) {
        backward(s, s.B.data() + (size_t)j * e);
        for (int i = 0; i < e; i++) B[(size_t)j * e + s.order[(size_t)i]] = s.B[(size_t)j * e + i];
    }
}

int solve_low_rank(const Matrix *margins, const int *class_counts, Matrix *values, Matrix *vectors,
                   bool want_vectors, LowRankScratch &s)
{
    const int e = (int)s.order.size();
    // The margins' last row is not a class, so it is left out of the count.
    const int C = (int)margins->nrow - 1;
    const int m = s.m;

    // Z = R^-T M' D^-1/2, then S = Z'Z.  The model's part of Z is the same for
    // every candidate of a stage: it is kept with the model's factor.
    s.Z.resize((size_t)e * C);
    for (int k = 0; k < C; k++) {
        const double scale = 1.0 / std::sqrt((double)class_counts[k]);
        const double *row = margins->data + (size_t)k * margins->ncol;
        for (int i = 0; i < e; i++) s.Z[(size_t)k * e + i] = row[s.order[(size_t)i]] * scale;
    }
    ColumnFactor *model = m > 0 ? &solution_factors.model : nullptr;
    // The kept Z1 serves only if it has the same m, the same C and exactly the same scaled
    // margins; m can differ for one factor when the constant is left out.
    bool z1_kept = model != nullptr && model->z_rows == m && model->g1.size() == (size_t)m * C;
    for (int k = 0; k < C && z1_kept; k++)
        z1_kept = std::equal(s.Z.begin() + (long)k * e, s.Z.begin() + (long)k * e + m, model->g1.begin() + (long)k * m);
    if (z1_kept) {
        // Z1 as kept, then Z2 = R22^-T (G2 - R12'Z1)
        for (int k = 0; k < C; k++) std::copy_n(model->z1.begin() + (long)k * m, m, s.Z.begin() + (long)k * e);
        const int r = s.r;
        if (r > 0) {
            F77_CALL(dgemm)("T", "N", &r, &C, &m, &minus_unit, s.R12.data(), &m, s.Z.data(), &e, &unit, s.Z.data() + m,
                            &e FCONE FCONE);
            F77_CALL(dtrsm)("L", "U", "T", "N", &r, &C, &unit, s.R22.data(), &r, s.Z.data() + m, &e
                            FCONE FCONE FCONE FCONE);
        }
    } else {
        // The right-hand side is saved before forward overwrites it with the solution, since it is
        // the key the next candidate is compared with.
        if (model != nullptr) {
            model->g1.resize((size_t)m * C);
            for (int k = 0; k < C; k++) std::copy_n(s.Z.begin() + (long)k * e, m, model->g1.begin() + (long)k * m);
        }
        forward(s, s.Z.data(), C);
        if (model != nullptr) {
            model->z1.resize((size_t)m * C);
            for (int k = 0; k < C; k++) std::copy_n(s.Z.begin() + (long)k * e, m, model->z1.begin() + (long)k * m);
            model->z_rows = m;
        }
    }
    s.S.assign((size_t)C * C, 0.0);
    F77_CALL(dsyrk)("U", "T", &C, &e, &unit, s.Z.data(), &e, &nought, s.S.data(), &C FCONE FCONE);

    int info = 0;
    if (!small_symmetric_eigen(s.S, C, want_vectors, s.values, s.work, &info)) return info;

    // With e = 7 and C = 3, entries 0 to 3 are zero and 4 to 6 hold the computed values;
    // eigenvector j goes to the matching row e - C + j.
    std::fill(values->data, values->data + (e - C), 0.0);
    std::copy(s.values.begin(), s.values.end(), values->data + (e - C));
    if (!want_vectors) return 0;

    std::fill(vectors->data, vectors->data + (size_t)e * e, 0.0);
    s.v.resize((size_t)e);
    for (int j = 0; j < C; j++) {
        const double lambda = s.values[(size_t)j];
        // Rounding can leave a zero eigenvalue slightly negative; skipping it avoids the root and
        // the division, and its row stays zero.
        if (!(lambda > 0.0)) continue;
        const double scale = 1.0 / std::sqrt(lambda);
        // Column j of S now holds the eigenvector y, so this forms Z y / sqrt(lambda), and
        // backward then applies R^-1.
        F77_CALL(dgemv)("N", &e, &C, &scale, s.Z.data(), &e, s.S.data() + (size_t)j * C, &step, &nought, s.v.data(),
                        &step FCONE);
        backward(s, s.v.data());
        double *row = vectors->data + (size_t)(e - C + j) * e;
        for (int i = 0; i < e; i++) row[s.order[(size_t)i]] = s.v[(size_t)i];
    }
    return 0;
}
