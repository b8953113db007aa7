/*
 * Scores a candidate variable from the ascending eigenvalues of the model that includes it; higher
 * is better. The chance rule turns the drop in log Wilks' Lambda into a chi-square statistic,
 * whose log tail comes from the incomplete gamma function.
 */
#include "fit/criterion.h"

#include <algorithm>
#include <cmath>

#include "fit/score_dims.h"
#include "state/fit_state.h"

namespace {

// log Q(a, x), the regularised upper incomplete gamma function, kept in logs
// so that a tail far below the smallest double still orders candidates.
double log_upper_gamma(double a, double x)
{
    const double log_front = -x + a * std::log(x) - std::lgamma(a);
    // The series converges quickly below a + 1, the continued fraction from there on, where b
    // starts at 2 or more.
    if (x < a + 1.0) {
        // the series of P
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 1000; n++) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        const double P = std::exp(log_front) * sum;
        // Rounding can push P past 1, which would make log1p return NaN.
        return std::log1p(-std::min(P, 1.0));
    }
    // the continued fraction of Q (modified Lentz)
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 1000; i++) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) break;
    }
    // Adding logs keeps a tail finite where exp(log_front) would underflow to 0.
    return log_front + std::log(h);
}

}  // namespace

double log_wilks(const double *values, int R, int dims)
{
    double sum = 0.0;
    // Skips the trivial values[R - 1]: R = 4, dims = 2 reads values[2], then values[1].
    for (int j = 0; j < dims && R - 2 - j >= 0; j++) {
        const double lambda = values[R - 2 - j];
        if (lambda > 0.0) sum += std::log(std::max(1.0 - lambda, 1e-300));
    }
    return sum;
}

double log_chi_square_tail(double x, double df)
{
    // The negated tests also catch NaN.
    if (!(x > 0.0) || !(df > 0.0)) return 0.0;
    return log_upper_gamma(df / 2.0, x / 2.0);
}

int free_columns(int cats, int type) { return type == VAR_NUMERIC ? cats : std::max(cats - 1, 0); }

double candidate_criterion(const double *values, int R, int criterion, int dims, int rows, int classes,
                           int columns, int own_columns, double model_log_wilks)
{
    if (criterion == CRITERION_LARGEST || R < 2) return R >= 2 ? values[R - 2] : 0.0;
    dims = std::max(1, dims);
    if (criterion == CRITERION_SUM) {
        double sum = 0.0;
        for (int j = 0; j < dims && R - 2 - j >= 0; j++) sum += values[R - 2 - j];
        return sum;
    }
    const double factor = std::max(1.0, rows - 1.0 - (columns + classes) / 2.0);
    // A candidate that leaves Lambda no smaller gives x <= 0 and so scores 0.
    const double x = -factor * (log_wilks(values, R, dims) - model_log_wilks);
    // With own_columns 2, dims 5 and classes 3, df is 2 * 2 = 4.
    const double df = (double)std::max(own_columns, 1) * std::min(dims, std::max(classes - 1, 1));
    return -log_chi_square_tail(x, df);
}
