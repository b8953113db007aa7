#include "scoring/class_space.h"

#include <algorithm>
#include <cmath>

#include <R.h>
#include <R_ext/Lapack.h>

#include "state/fit_state.h"
#include "matrix/elementwise.h"
#include "scoring/kept_blocks.h"

namespace {

// out (C x C) += A T B' for A (C x qa), T (qa x qb) and B (C x qb), all row-major.
void add_through(const std::vector<double> &A, const std::vector<double> &T, const std::vector<double> &B, int qa,
                 int qb, int C, std::vector<double> &out)
{
    std::vector<double> AT((size_t)C * qb, 0.0);
    for (int k = 0; k < C; k++)
        for (int x = 0; x < qa; x++) {
            const double a = A[(size_t)k * qa + x];
            for (int y = 0; y < qb; y++) AT[(size_t)k * qb + y] += a * T[(size_t)x * qb + y];
        }
    for (int k = 0; k < C; k++)
        for (int l = 0; l < C; l++) {
            double s = 0.0;
            for (int y = 0; y < qb; y++) s += AT[(size_t)k * qb + y] * B[(size_t)l * qb + y];
            out[(size_t)k * C + l] += s;
        }
}

// A variable's own block of W + ridge I with its diagonal replaced by its
// reciprocal; false when a diagonal element is too small for it.
bool treated_own_block(int j, const int *cats, const int *types, double ridge, int C, std::vector<double> &T)
{
    if (!kept_own_block(j, cats, types, C, T)) return false;
    const int q = cats[j];
    for (int x = 0; x < q; x++) {
        double &d = T[(size_t)x * q + x];
        d += ridge;
        if (std::fabs(d) < 1e-8) return false;
        d = 1.0 / d;
    }
    return true;
}

// M T M' over the model's columns: the same for every candidate of a stage.
struct TreatedModel {
    std::vector<int> variables;
    bool valid = false;
    std::vector<double> S;
};
TreatedModel treated_model;

bool treated_model_part(const std::vector<int> &model, const int *cats, const int *types, double ridge, int C)
{
    TreatedModel &t = treated_model;
    if (t.valid && t.variables == model) return true;
    t.valid = false;
    t.variables = model;
    t.S.assign((size_t)C * C, 0.0);
    std::vector<double> Ma, Mb, T;
    for (int a : model) {
        kept_class_margins(a, cats, C, Ma);
        for (int b : model) {
            if (!(a == b ? treated_own_block(a, cats, types, ridge, C, T) : kept_w_block(a, b, cats, T)))
                return false;
            kept_class_margins(b, cats, C, Mb);
            add_through(Ma, T, Mb, cats[a], cats[b], C, t.S);
        }
    }
    t.valid = true;
    return true;
}

}  // namespace

int solve_class_space(Matrix *space, Matrix *prior_matrix, double *values, std::vector<double> &work)
{
    divide_by_root_before_and_after(space, prior_matrix);
    scalar_multiply(space, nullptr, 1.0 / train_n_effective);
    Rprintf("About to call dsyev! This is exciting!\n");
    // S is symmetric, so its row-major array reads the same column-major;
    // eigenvector j comes back as row j.
    int n = (int)space->nrow, lwork = (int)work.size(), info = 0;
    F77_CALL(dsyev)("V", "U", &n, space->data, &n, values, work.data(), &lwork, &info FCONE FCONE);
    Rprintf("We're back from dsyev! Was that so hard?\n");
    return info;
}

bool class_space_score(std::vector<double> &S, int C, double *score)
{
    Matrix space{};
    space.data = S.data();
    space.nrow = space.ncol = (uint32_t)C;
    space.storage = STORAGE_REGULAR;
    std::vector<double> lambda((size_t)C), work((size_t)std::max(1, 3 * C));
    if (solve_class_space(&space, prior, lambda.data(), work) != 0) return false;
    double sum = 0.0;
    for (int j = 0; j < C; j++) sum += lambda[(size_t)j];
    *score = sum - lambda[(size_t)C - 1];
    return true;
}

bool diagonal_score(int j, const std::vector<int> &model, const int *cats, const int *types, double ridge, int C,
                    double *score)
{
    if (!treated_model_part(model, cats, types, ridge, C)) return false;
    const int q = cats[j];
    std::vector<double> S(treated_model.S), Mj, Mv, W, cross((size_t)C * C, 0.0);
    kept_class_margins(j, cats, C, Mj);
    for (int v : model) {
        if (!kept_w_block(v, j, cats, W)) return false;
        kept_class_margins(v, cats, C, Mv);
        add_through(Mv, W, Mj, cats[v], q, C, cross);
    }
    for (int k = 0; k < C; k++)
        for (int l = 0; l < C; l++) S[(size_t)k * C + l] += cross[(size_t)k * C + l] + cross[(size_t)l * C + k];
    std::vector<double> T;
    if (!treated_own_block(j, cats, types, ridge, C, T)) return false;
    add_through(Mj, T, Mj, q, q, C, S);
    return class_space_score(S, C, score);
}

void forget_treated_model() { treated_model.valid = false; }

void release_treated_model() { treated_model = TreatedModel(); }
