#include "classify/discriminant_spread.h"

#include <algorithm>
#include <cmath>

#include "support/alloc.h"

namespace {

// Lower Cholesky factor of the m x m matrix A in place (its upper part left
// as it is).  A pivot that is not positive fails.
bool cholesky(double *A, int m)
{
    for (int j = 0; j < m; j++) {
        double d = A[j * m + j];
        for (int k = 0; k < j; k++) d -= A[j * m + k] * A[j * m + k];
        if (!(d > 0.0)) return false;
        const double root = std::sqrt(d);
        A[j * m + j] = root;
        for (int i = j + 1; i < m; i++) {
            double x = A[i * m + j];
            for (int k = 0; k < j; k++) x -= A[i * m + k] * A[j * m + k];
            A[i * m + j] = x / root;
        }
    }
    return true;
}

// z = L^-1 x for a lower factor L; the squared length of z.
double solve_lower(const double *L, int m, const double *x, double *z)
{
    double length = 0.0;
    for (int i = 0; i < m; i++) {
        double v = x[i];
        for (int k = 0; k < i; k++) v -= L[i * m + k] * z[k];
        z[i] = v / L[i * m + i];
        length += z[i] * z[i];
    }
    return length;
}

// Scatter (lower part filled) to covariance with `dof` degrees of freedom,
// lifted by a small ridge relative to its size so that a dimension in which
// the rows do not vary leaves the class centres to decide; then its factor.
bool factor_of_scatter(double *A, int m, double dof)
{
    double trace = 0.0;
    // times the reciprocal: ord's pooled spread, to the bit
    const double scale = 1.0 / dof;
    for (int i = 0; i < m; i++)
        for (int j = 0; j <= i; j++) {
            A[i * m + j] *= scale;
            A[j * m + i] = A[i * m + j];
        }
    for (int d = 0; d < m; d++) trace += A[d * m + d];
    const double lift = trace > 0.0 ? 1e-10 * trace / m : 1.0;
    for (int d = 0; d < m; d++) A[d * m + d] += lift;
    return cholesky(A, m);
}

double log_determinant(const double *L, int m)
{
    double sum = 0.0;
    for (int d = 0; d < m; d++) sum += 2.0 * std::log(L[d * m + d]);
    return sum;
}

// The first class of the smallest distance less twice the log prior.
uint32_t decided_class(const double *D, const double *log_prior, uint32_t K)
{
    uint32_t best = 0;
    double smallest = INFINITY;
    for (uint32_t q = 0; q < K; q++) {
        const double score = D[q] - 2.0 * log_prior[q];
        if (score < smallest) {
            best = q;
            smallest = score;
        }
    }
    return best;
}

// Leave-one-out log loss of the rows' class probabilities
// prior x exp(-beta D / 2), and its first two derivatives in beta.
struct LossAt {
    double loss = 0.0, slope = 0.0, curvature = 0.0;
};

LossAt tempered_loss(const std::vector<double> &D, const std::vector<uint32_t> &own, const double *log_prior,
                     uint32_t K, double beta)
{
    LossAt out;
    for (size_t e = 0; e < own.size(); e++) {
        const double *d = D.data() + e * K;
        double lowest = INFINITY;
        for (uint32_t q = 0; q < K; q++)
            if (std::isfinite(d[q])) lowest = std::min(lowest, beta * d[q] / 2.0 - log_prior[q]);
        double total = 0.0, mean = 0.0, square = 0.0;
        for (uint32_t q = 0; q < K; q++) {
            if (!std::isfinite(d[q])) continue;
            const double w = std::exp(-(beta * d[q] / 2.0 - log_prior[q] - lowest));
            total += w;
            mean += w * d[q] / 2.0;
            square += w * (d[q] / 2.0) * (d[q] / 2.0);
        }
        mean /= total;
        const double a = d[own[e]] / 2.0;
        out.loss += beta * a - log_prior[own[e]] - lowest + std::log(total);
        out.slope += a - mean;
        out.curvature += std::max(square / total - mean * mean, 0.0);
    }
    return out;
}

// The temperature 1 / beta of the least leave-one-out log loss: Newton's
// steps on beta (the loss is convex in it), each held to a factor of 4 and
// halved until the loss falls.
double fitted_temperature(const std::vector<double> &D, const std::vector<uint32_t> &own, const double *log_prior,
                          uint32_t K)
{
    constexpr double lowest_beta = 1e-4, highest_beta = 10.0;
    if (own.empty()) return 1.0;
    double beta = 1.0;
    LossAt at = tempered_loss(D, own, log_prior, K, beta);
    for (int step = 0; step < 50; step++) {
        if (!(at.curvature > 0.0) || !std::isfinite(at.loss)) break;
        double next = std::min(std::max(beta - at.slope / at.curvature, beta / 4.0), beta * 4.0);
        next = std::min(std::max(next, lowest_beta), highest_beta);
        LossAt there = tempered_loss(D, own, log_prior, K, next);
        for (int halving = 0; halving < 30 && !(there.loss <= at.loss); halving++) {
            next = (beta + next) / 2.0;
            there = tempered_loss(D, own, log_prior, K, next);
        }
        if (!(there.loss <= at.loss)) break;
        const bool settled = std::fabs(next - beta) < 1e-4 * beta;
        beta = next;
        at = there;
        if (settled) break;
    }
    return 1.0 / beta;
}

// Rows left out for the rule and the temperature: all of them up to a
// number that keeps the work of each class's own spread (K triangle solves
// of m^2 / 2 a row) near 2 million operations, between 500 and 4000; else an
// even sample.
size_t rows_left_out(uint32_t K, int m)
{
    const double affordable = 2e6 / ((double)K * m * m / 2.0 + 1.0);
    return (size_t)std::min(4000.0, std::max(500.0, affordable));
}

}  // namespace

int class_rule_setting = CLASS_RULE_POOLED;

int class_rule_length(int classes, int dims) { return 2 + classes + classes * dims * dims; }

double spread_prior(const Matrix *prior_matrix, const DiscriminantSpread &spread, uint32_t q)
{
    if (prior_matrix != nullptr && prior_matrix->data != nullptr)
        return prior_matrix->data[(size_t)q * prior_matrix->ncol + q];
    return spread.shares != nullptr ? spread.shares[q] : 1.0;
}

const double *spread_factor_of(const DiscriminantSpread &spread, uint32_t q)
{
    if (spread_rule_code(spread) != SPREAD_PER_CLASS) return spread.factor;
    const int m = spread.dims;
    return spread.rule + 2 + spread.classes + (size_t)q * m * m;
}

double spread_distance(const DiscriminantSpread &spread, const double *f, uint32_t q, double *z)
{
    const int m = spread.dims;
    const double *centre = spread.centres + (size_t)q * m;
    const double *L = spread_factor_of(spread, q);
    double d2 = 0.0;
    for (int i = 0; i < m; i++) {
        if (std::isnan(centre[i])) return INFINITY;
        double x = f[i] - centre[i];
        for (int k = 0; k < i; k++) x -= L[i * m + k] * z[k];
        z[i] = x / L[i * m + i];
        d2 += z[i] * z[i];
    }
    if (spread_rule_code(spread) == SPREAD_PER_CLASS) d2 += spread.rule[2 + q];
    return d2;
}

bool learn_discriminant_spread(const std::vector<double> &scores, const std::vector<uint32_t> &classes_of, int m,
                               uint32_t K, const Matrix *prior_matrix, int setting, DiscriminantSpread &spread)
{
    spread.classes = (int)K;
    spread.dims = m;
    const size_t mm = (size_t)m * m;
    if (alloc_some_doubles(&spread.centres, K * (uint32_t)std::max(m, 1)) != 0 ||
        alloc_some_doubles(&spread.shares, std::max(K, 1u)) != 0 ||
        alloc_some_doubles(&spread.factor, (uint32_t)std::max(m * m, 1)) != 0 ||
        alloc_some_doubles(&spread.rule, (uint32_t)class_rule_length((int)K, m)) != 0)
        return false;
    double *centres = spread.centres;
    std::fill(centres, centres + (size_t)K * m, 0.0);
    std::fill(spread.factor, spread.factor + mm, 0.0);
    std::fill(spread.rule, spread.rule + class_rule_length((int)K, m), 0.0);
    spread.rule[0] = SPREAD_POOLED;
    spread.rule[1] = 1.0;
    double *log_dets = spread.rule + 2;
    double *class_factors = spread.rule + 2 + K;

    const size_t n_rows = classes_of.size();
    std::vector<long> members(K, 0);
    for (size_t e = 0; e < n_rows; e++) {
        members[classes_of[e]]++;
        for (int d = 0; d < m; d++) centres[(size_t)classes_of[e] * m + d] += scores[e * m + d];
    }
    long n = 0, present = 0;
    for (uint32_t q = 0; q < K; q++) {
        n += members[q];
        present += members[q] > 0;
        double *centre = centres + (size_t)q * m;
        for (int d = 0; d < m; d++) centre[d] = members[q] > 0 ? centre[d] / members[q] : NAN;
    }
    for (uint32_t q = 0; q < K; q++) spread.shares[q] = n > 0 ? (double)members[q] / (double)n : 0.0;

    // the scatters about the class centres, pooled and each class's own
    std::vector<double> r((size_t)m);
    for (size_t e = 0; e < n_rows; e++) {
        const uint32_t a = classes_of[e];
        const double *f = scores.data() + e * m;
        double *own = class_factors + a * mm;
        for (int i = 0; i < m; i++) r[i] = f[i] - centres[(size_t)a * m + i];
        for (int i = 0; i < m; i++)
            for (int j = 0; j <= i; j++) {
                spread.factor[i * m + j] += r[i] * r[j];
                own[i * m + j] += r[i] * r[j];
            }
    }
    const double pooled_dof = (double)std::max(n - present, 1L);
    if (!factor_of_scatter(spread.factor, m, pooled_dof)) return false;
    if (setting != CLASS_RULE_CHOSEN || m == 0 || n - present < 2) {
        std::fill(class_factors, class_factors + K * mm, 0.0);
        return true;
    }
    // Each class's own spread is on offer when every class has rows enough
    // for it to be learned with one row left out.
    bool per_class = true;
    for (uint32_t q = 0; q < K && per_class; q++) {
        if (members[q] == 0) continue;
        double *own = class_factors + q * mm;
        double trace = 0.0;
        for (int d = 0; d < m; d++) trace += own[d * m + d];
        per_class = members[q] >= m + 2 && trace > 0.0 && factor_of_scatter(own, m, (double)(members[q] - 1));
        if (per_class) log_dets[q] = log_determinant(own, m);
    }

    std::vector<double> log_prior(K);
    for (uint32_t q = 0; q < K; q++) {
        const double p = spread_prior(prior_matrix, spread, q);
        log_prior[q] = p > 0.0 ? std::log(p) : -INFINITY;
    }
    // Leave-one-out distances of the rows by both rules: the row's own
    // class without it (its centre moved by c r, its scatter less c r r'),
    // and, with the pooled spread, the other classes through the pooled
    // scatter less the same term.  Scores and centres are whitened by each
    // factor once: L^-1 (f - centre) = L^-1 f - L^-1 centre.
    const size_t stride = std::max<size_t>(1, (n_rows + rows_left_out(K, m) - 1) / rows_left_out(K, m));
    std::vector<double> pooled_centres((size_t)K * m, NAN), own_centres((size_t)K * m, NAN);
    for (uint32_t q = 0; q < K; q++) {
        if (members[q] == 0) continue;
        solve_lower(spread.factor, m, centres + (size_t)q * m, pooled_centres.data() + (size_t)q * m);
        if (per_class)
            solve_lower(class_factors + q * mm, m, centres + (size_t)q * m, own_centres.data() + (size_t)q * m);
    }
    std::vector<double> kept_pooled, kept_own, Dp(K), Dc(K), w(m), g(m);
    std::vector<uint32_t> kept_class;
    long errors_pooled = 0, errors_own = 0, disagree = 0;
    for (size_t e = 0; e < n_rows; e += stride) {
        const uint32_t a = classes_of[e];
        const double *f = scores.data() + e * m;
        const double nk = (double)members[a];
        const double c = nk > 1.0 ? nk / (nk - 1.0) : 0.0;
        solve_lower(spread.factor, m, f, w.data());
        double G = 0.0;
        for (int i = 0; i < m; i++) {
            g[i] = w[i] - pooled_centres[(size_t)a * m + i];
            G += g[i] * g[i];
        }
        const double nu = pooled_dof - 1.0;
        const double den = 1.0 - c * G / pooled_dof;
        const bool own_gone = nk < 2.0 || nu <= 0.0 || !(den > 1e-12);
        for (uint32_t q = 0; q < K; q++) {
            if (q == a) {
                Dp[q] = own_gone ? INFINITY : (nu / pooled_dof) * c * c * G / den;
                continue;
            }
            if (members[q] == 0) {
                Dp[q] = INFINITY;
                continue;
            }
            double Z = 0.0, zg = 0.0;
            for (int i = 0; i < m; i++) {
                const double z = w[i] - pooled_centres[(size_t)q * m + i];
                Z += z * z;
                zg += z * g[i];
            }
            Dp[q] = own_gone ? Z : (nu / pooled_dof) * (Z + c * zg * zg / (pooled_dof * den));
        }
        const uint32_t by_pooled = decided_class(Dp.data(), log_prior.data(), K);
        errors_pooled += by_pooled != a;
        if (per_class) {
            for (uint32_t q = 0; q < K; q++) {
                if (members[q] == 0) {
                    Dc[q] = INFINITY;
                    continue;
                }
                solve_lower(class_factors + q * mm, m, f, w.data());
                double Z = 0.0;
                for (int i = 0; i < m; i++) {
                    const double z = w[i] - own_centres[(size_t)q * m + i];
                    Z += z * z;
                }
                if (q != a) {
                    Dc[q] = Z + log_dets[q];
                    continue;
                }
                const double nu_k = nk - 1.0, nu_left = nk - 2.0;
                const double den_k = 1.0 - c * Z / nu_k;
                Dc[q] = den_k > 1e-12 ? (nu_left / nu_k) * c * c * Z / den_k + log_dets[q] +
                                            m * std::log(nu_k / nu_left) + std::log(den_k)
                                      : INFINITY;
            }
        const uint32_t by_own = decided_class(Dc.data(), log_prior.data(), K);
            errors_own += by_own != a;
            disagree += by_own != by_pooled;
        }
        kept_class.push_back(a);
        kept_pooled.insert(kept_pooled.end(), Dp.begin(), Dp.end());
        if (per_class) kept_own.insert(kept_own.end(), Dc.begin(), Dc.end());
    }
    per_class = per_class && (double)(errors_pooled - errors_own) > std::sqrt((double)disagree);
    if (per_class) {
        spread.rule[0] = SPREAD_PER_CLASS;
    } else {
        std::fill(class_factors, class_factors + K * mm, 0.0);
        std::fill(log_dets, log_dets + K, 0.0);
    }
    // Rows whose own class cannot be reached without them say nothing of
    // the temperature.
    const std::vector<double> &kept = per_class ? kept_own : kept_pooled;
    std::vector<double> D;
    std::vector<uint32_t> own_class;
    for (size_t e = 0; e < kept_class.size(); e++) {
        if (!std::isfinite(kept[e * K + kept_class[e]]) || !std::isfinite(log_prior[kept_class[e]])) continue;
        D.insert(D.end(), kept.begin() + (long)(e * K), kept.begin() + (long)((e + 1) * K));
        own_class.push_back(kept_class[e]);
    }
    spread.rule[1] = fitted_temperature(D, own_class, log_prior.data(), K);
    return true;
}
