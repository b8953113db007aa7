/*
 * Adds up, variable by variable, how far two records lie apart, over scores or over raw values.
 * The scored routines first turn each value into a score, reading phi from the variable's offset,
 * and the squared distances take each term from weighted_square. With weights of 0 or more the sum
 * cannot shrink, so the loops may stop as soon as it passes the cut-off.
 */
#include "classify/distance.h"

#include <cmath>

#include <R.h>

#include "state/fit_state.h"

double f_euclidean(double *a, double *b, double *phi, double *C, int count, double cutoff,
                   int *counts, int *offsets, double **knots)
{
    if (count <= 0) return 0.0;
    const bool cut = cutoff > 0.0;
    double sum = 0.0;
    for (int v = 0; v < count; v++) {
        // Skipped before any lookup, so a value under weight 0 neither indexes phi nor reaches the
        // sum.
        if (C[v] == 0.0) continue;
        double sa, sb;
        int o = 0;
        if (phi == nullptr) {
            sa = a[v];
            sb = b[v];
        } else if (increase[v] == VAR_NUMERIC) {
            o = offsets[v];
            sa = sb = 0.0;
            const double *t = knots[v];
            for (int q = 0; q < counts[v]; q++) {
                // Stopping here relies on knots in non-decreasing order. With knots 0 and 2 scored
                // 1 and 0.5, a value of 3 gets 3 * 1 + 1 * 0.5 = 3.5.
                if (a[v] < t[q] && b[v] < t[q]) break;
                if (a[v] > t[q]) sa += (a[v] - t[q]) * phi[o + q];
                if (b[v] > t[q]) sb += (b[v] - t[q]) * phi[o + q];
            }
        } else {
            o = offsets[v];
            // Category codes count from 0 within the variable's block: offset 4 and code 2 read
            // phi[6].
            sa = phi[o + (int)a[v]];
            sb = phi[o + (int)b[v]];
        }
        sum += weighted_square(C[v], sa, sb);
        if (verbose >= 5)
            Rprintf("Col %i c %f; t1 %f (%i) t2 %f (%i), so sum is %f\n", v, C[v], sa,
                    whole_part_or(o + a[v], -1), sb, whole_part_or(o + b[v], -1), sum);
        // A sum equal to the cut-off still counts as within it.
        if (cut && sum > cutoff) {
            if (verbose >= 5) Rprintf("Threshold is %f, which is > 0, and sum is %f\n", cutoff, sum);
            return -1.0;
        }
    }
    return sum;
}

double c_euclidean(double *a, double *b, double *C, int count, double cutoff)
{
    const bool cut = cutoff > 0.0;
    double sum = 0.0;
    for (int v = 0; v < count; v++) {
        if (C[v] == 0.0) continue;
        sum += weighted_square(C[v], a[v], b[v]);
        if (cut && sum > cutoff) return -1.0;
    }
    return sum;
}

double c_absolute(double *a, double *b, double *C, int count, double cutoff)
{
    const bool cut = cutoff > 0.0;
    double sum = 0.0;
    for (int v = 0; v < count; v++) {
        sum += C[v] * std::fabs(a[v] - b[v]);
        if (cut && sum > cutoff) return -1.0;
    }
    return sum;
}

double dims_distance(const double *a, const double *b, const double *phi, const ScoreDims &dims, const double *C,
                     int count, double cutoff, const int *counts, const int *offsets, double *const *knots)
{
    const bool cut = cutoff > 0.0;
    double sum = 0.0;
    for (int j = 0; j < dims.count; j++) {
        const double *f = phi + (size_t)j * dims.stride;
        const double w = dims.weight(j);
        for (int v = 0; v < count; v++) {
            if (C[v] == 0.0) continue;
            // Sum and cut-off run on across dimensions, so the limit applies to the total.
            sum += weighted_square(C[v] * w, score_of_value(a[v], v, f, counts, offsets, knots, increase),
                                   score_of_value(b[v], v, f, counts, offsets, knots, increase));
            if (cut && sum > cutoff) return -1.0;
        }
    }
    return sum;
}
