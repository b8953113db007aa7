#include "scoring/low_rank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>

#include "fit/fit_state.h"

namespace {

double w_at(const Matrix *W, int i, int j) { return W->data[(size_t)i * W->ncol + (size_t)j]; }

// True when the tables hold the factor's block on `columns`.
bool holds_block(const ColumnFactor &f, const Matrix *W, const std::vector<int> &columns, int n, double ridge)
{
    if (!f.valid || f.ridge != ridge || n > f.n || (int)columns.size() != n) return false;
    for (int j = 0; j < n; j++)
        for (int i = 0; i <= j; i++)
            if (f.block[(size_t)j * f.n + i] != w_at(W, columns[(size_t)i], columns[(size_t)j])) return false;
    return true;
}

// R over `order`: the leading `m` columns copied from the model's factor,
// the rest by the block update R12 = R11^-T W12, R22 = chol(W22 + ridge I -
// R12'R12).  m = 0 factors everything.  0 or the LAPACK status.
int factor(const Matrix *W, double ridge, const std::vector<int> &order, const ColumnFactor *model, int m,
           std::vector<double> &R)
{
    const int e = (int)order.size();
    R.assign((size_t)e * e, 0.0);
    for (int j = 0; j < e; j++)
        for (int i = 0; i <= j; i++) R[(size_t)j * e + i] = w_at(W, order[(size_t)i], order[(size_t)j]);
    for (int j = 0; j < e; j++) R[(size_t)j * e + j] += ridge;
    for (int j = 0; j < m; j++)
        for (int i = 0; i <= j; i++) R[(size_t)j * e + i] = model->R[(size_t)j * model->n + i];
    const int rest = e - m;
    if (rest <= 0) return 0;
    int info = 0;
    if (m > 0) {
        double *R12 = R.data() + (size_t)m * e;     // rows 0..m-1 of the columns m..e-1
        double *R22 = R12 + m;
        const double one = 1.0, minus_one = -1.0;
        F77_CALL(dtrsm)("L", "U", "T", "N", &m, &rest, &one, R.data(), &e, R12, &e FCONE FCONE FCONE FCONE);
        F77_CALL(dsyrk)("U", "T", &rest, &m, &minus_one, R12, &e, &one, R22, &e FCONE FCONE);
        F77_CALL(dpotrf)("U", &rest, R22, &e, &info FCONE);
    } else {
        F77_CALL(dpotrf)("U", &rest, R.data(), &e, &info FCONE);
    }
    return info;
}

}  // namespace

SolutionFactors solution_factors;

bool low_rank_applies(int classes, int columns, const int *class_counts)
{
    if (classes < 2 || classes >= columns) return false;
    for (int k = 0; k < classes; k++)
        if (class_counts[k] <= 0) return false;
    return true;
}

int factor_solution(const Matrix *W, double ridge, int candidate, const int *starts, const int *cats,
                    bool constant, LowRankScratch &s)
{
    const int e = (int)W->nrow;
    std::vector<int> model_variables;
    for (int j = 0; j < number_of_vars; j++)
        if (am_i_in[j] >= STATE_TRYING && j != candidate) model_variables.push_back(j);

    // The model's columns first when its factor serves, then the others in
    // their own order.
    const ColumnFactor &model = solution_factors.model;
    std::vector<int> model_columns;
    if (candidate >= 0 && model.valid && model.variables == model_variables) {
        for (int v : model.variables)
            for (int a = 0; a < cats[v]; a++) model_columns.push_back(starts[v] + a);
        if (model.constant && constant) model_columns.push_back(e - 1);
    }
    const int m = holds_block(model, W, model_columns, (int)model_columns.size(), ridge) ? (int)model_columns.size()
                                                                                          : 0;
    s.order.clear();
    if (m > 0) s.order = model_columns;
    std::vector<char> placed((size_t)e, 0);
    for (int c : s.order) placed[(size_t)c] = 1;
    for (int c = 0; c < e; c++)
        if (!placed[(size_t)c]) s.order.push_back(c);
    s.model_variables = std::move(model_variables);
    return factor(W, ridge, s.order, &model, m, s.R);
}

void keep_model_factor(const LowRankScratch &s, const Matrix *W, double ridge, bool constant)
{
    ColumnFactor &f = solution_factors.model;
    const int e = (int)W->nrow;
    f.valid = false;
    if ((int)s.order.size() != e || s.R.size() != (size_t)e * e) return;
    for (int i = 0; i < e; i++)
        if (s.order[(size_t)i] != i) return;
    f.variables = s.model_variables;
    f.constant = constant;
    f.n = e;
    f.ridge = ridge;
    f.R = s.R;
    f.block.assign((size_t)e * e, 0.0);
    for (int j = 0; j < e; j++)
        for (int i = 0; i <= j; i++) f.block[(size_t)j * e + i] = w_at(W, i, j);
    f.valid = true;
}

void solve_factored(LowRankScratch &s, double *B, int m)
{
    const int e = (int)s.order.size();
    if (e == 0 || m == 0) return;
    s.v.resize((size_t)e * m);
    for (int k = 0; k < m; k++)
        for (int i = 0; i < e; i++) s.v[(size_t)k * e + i] = B[(size_t)k * e + s.order[(size_t)i]];
    int info = 0;
    F77_CALL(dpotrs)("U", &e, &m, s.R.data(), &e, s.v.data(), &e, &info FCONE);
    for (int k = 0; k < m; k++)
        for (int i = 0; i < e; i++) B[(size_t)k * e + s.order[(size_t)i]] = s.v[(size_t)k * e + i];
}

int solve_low_rank(const Matrix *margins, const int *class_counts, Matrix *values, Matrix *vectors,
                   bool want_vectors, LowRankScratch &s)
{
    const int e = (int)s.order.size();
    const int C = (int)margins->nrow - 1;

    // Z = R^-T M' D^-1/2, then S = Z'Z.
    s.Z.resize((size_t)e * C);
    for (int k = 0; k < C; k++) {
        const double scale = 1.0 / std::sqrt((double)class_counts[k]);
        const double *row = margins->data + (size_t)k * margins->ncol;
        for (int i = 0; i < e; i++) s.Z[(size_t)k * e + i] = row[s.order[(size_t)i]] * scale;
    }
    const double one = 1.0, zero = 0.0;
    F77_CALL(dtrsm)("L", "U", "T", "N", &e, &C, &one, s.R.data(), &e, s.Z.data(), &e FCONE FCONE FCONE FCONE);
    s.S.assign((size_t)C * C, 0.0);
    F77_CALL(dsyrk)("U", "T", &C, &e, &one, s.Z.data(), &e, &zero, s.S.data(), &C FCONE FCONE);

    s.values.resize((size_t)C);
    int lwork = std::max(1, 3 * C), info = 0;
    s.work.resize((size_t)lwork);
    F77_CALL(dsyev)(want_vectors ? "V" : "N", "U", &C, s.S.data(), &C, s.values.data(), s.work.data(), &lwork,
                    &info FCONE FCONE);
    if (info != 0) return info;

    std::fill(values->data, values->data + (e - C), 0.0);
    std::copy(s.values.begin(), s.values.end(), values->data + (e - C));
    if (!want_vectors) return 0;

    std::fill(vectors->data, vectors->data + (size_t)e * e, 0.0);
    s.v.resize((size_t)e);
    const int step = 1;
    for (int j = 0; j < C; j++) {
        const double lambda = s.values[(size_t)j];
        if (!(lambda > 0.0)) continue;
        const double scale = 1.0 / std::sqrt(lambda);
        F77_CALL(dgemv)("N", &e, &C, &scale, s.Z.data(), &e, s.S.data() + (size_t)j * C, &step, &zero, s.v.data(),
                        &step FCONE);
        F77_CALL(dtrsv)("U", "N", "N", &e, s.R.data(), &e, s.v.data(), &step FCONE FCONE FCONE);
        double *row = vectors->data + (size_t)(e - C + j) * e;
        for (int i = 0; i < e; i++) row[s.order[(size_t)i]] = s.v[(size_t)i];
    }
    return 0;
}
