// Distances between two records for the neighbour search.  Each routine is
// handed the records from their first variable (the class column is not
// passed) and a cut-off: when the cut-off is above 0 and the running sum
// passes it, the routine gives up and returns -1.0.
#ifndef ZELMOR_CLASSIFY_DISTANCE_H
#define ZELMOR_CLASSIFY_DISTANCE_H

#ifdef __cplusplus
extern "C" {
#endif

// Weighted squared distance of the scores of a and b (raw values when phi is
// null).  Reads the fit state's increase (numeric variables) and verbose.
double f_euclidean(double *a, double *b, double *phi, double *C, int count, double cutoff,
                   int *counts, int *offsets, double **knots);

// The same over raw values, silent.
double c_euclidean(double *a, double *b, double *C, int count, double cutoff);

// Weighted sum of absolute differences of raw values.
double c_absolute(double *a, double *b, double *C, int count, double cutoff);

#ifdef __cplusplus
}

#include <climits>
#include <cstddef>

#include "state/fit_state.h"

// Several scores per variable: score vector j (of `count`) starts `stride`
// doubles after score vector j - 1, and its terms weigh weights[j] times the
// variable's weight.  One dimension of weight 1 is the plain distance.
struct ScoreDims {
    int count = 1;
    size_t stride = 0;
    const double *weights = nullptr;   // null: all 1
    // A classifying call for every count 1 .. count of the first dimensions,
    // their rates one after the other (k_count for each count).
    bool every_count = false;

    double weight(int j) const { return weights != nullptr ? weights[j] : 1.0; }
};

// One variable's term.  Every distance path, the vector one included, takes
// it from here and adds it to its sum in the same shape, so that a compiler
// that fuses the product into the sum does so on every path alike: the sums
// agree to the last bit whichever path computed them.
template <typename T>
inline T weighted_square(T weight, T sa, T sb)
{
    const T d = sa - sb;
    return weight * (d * d);
}

// A vector term kept apart from the sum it goes into.  Code built for
// 512-bit vectors may fuse products into sums, which the rest of the
// library is not built to do; where it is, every path may fuse alike.
template <typename T>
inline __attribute__((always_inline)) void keep_apart(T &term)
{
#if !defined(__FP_FAST_FMA) && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    if constexpr (sizeof(T) == 64) __asm__("" : "+v"(term));
#else
    (void)term;
#endif
}

// The same term for vectors, added to a vector of sums in the same shape.
// (Vectors go by reference: passed or returned by value, the wide ones would
// be passed differently by code built for different processors.)
template <typename T>
inline __attribute__((always_inline)) void add_weighted_square(T &sum, const T &weight, const T &sa, const T &sb)
{
    const T d = sa - sb;
    T term = weight * (d * d);
    keep_apart(term);
    sum += term;
}

// Truncation toward zero, or the fallback when x is not a number or has no
// int of its own (a plain cast would be undefined there).
inline int whole_part_or(double x, int fallback)
{
    if (!(x > (double)INT_MIN - 1.0 && x < (double)INT_MAX + 1.0)) return fallback;
    return (int)x;
}

// Score of value x of variable v: its category score, its knot score, or x
// itself without a score vector.  For knots in non-decreasing order this is
// exactly the score f_euclidean gives the value (same terms, same order).
inline double score_of_value(double x, int v, const double *phi, const int *counts,
                             const int *offsets, double *const *knots, const int *type_codes)
{
    if (phi == nullptr) return x;
    const int o = offsets[v];
    if (type_codes[v] != VAR_NUMERIC) return phi[o + (int)x];
    double s = 0.0;
    const double *t = knots[v];
    for (int q = 0; q < counts[v]; q++) {
        if (x < t[q]) break;
        if (x > t[q]) s += (x - t[q]) * phi[o + q];
    }
    return s;
}

// The distance over several score dimensions, dimension by dimension and
// within each variable by variable (the order of the scored records'
// coordinates), with f_euclidean's cut-off.  Reads the fit state's increase.
double dims_distance(const double *a, const double *b, const double *phi, const ScoreDims &dims, const double *C,
                     int count, double cutoff, const int *counts, const int *offsets, double *const *knots);
#endif

#endif
