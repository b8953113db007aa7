/*
 * Subtracts products of matrices and solves triangular systems with a rounding that does not
 * depend on the vector width used. The kernels are templates over a vector type, instantiated for
 * two lanes and, on x86-64 with GCC or Clang, for four under an AVX2 target. The public subtract
 * functions pick an instance by the processor at run time, while the triangular solve is a plain
 * loop. Each element's terms are subtracted one at a time in a fixed order, so the width changes
 * only how many elements advance together, not their bits.
 */
#include "scoring/cross_products.h"

#include <algorithm>

namespace {

typedef double pair_t __attribute__((vector_size(16)));
typedef double quad_t __attribute__((vector_size(32)));

// A product kept apart from the sum it goes into: the reference BLAS rounds
// each product before it subtracts it, and so must these sums.
template <typename T>
inline __attribute__((always_inline)) void keep_apart(T &term)
{
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    // The empty asm claims to read and change the register, so the compiler must finish the
    // product there and cannot fuse it with the subtraction into one multiply-add, which would
    // round once instead of twice.
    __asm__("" : "+x"(term));
#else
    (void)term;
#endif
}

// (Vectors go by reference: by value, the wide ones would be passed
// differently by code built for different processors.)
template <typename V>
inline __attribute__((always_inline)) void load(V &v, const double *p)
{
    // The copy makes no demand on alignment; dereferencing p as a vector would require it to be
    // 16- or 32-byte aligned.
    __builtin_memcpy(&v, p, sizeof v);
}

template <typename V>
inline __attribute__((always_inline)) void store(double *p, const V &v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// G rows of out over two vectors of columns from c: each element's terms
// one row l after the other, as dgemm takes them.
template <typename V, int G>
inline __attribute__((always_inline)) void subtract_block(const double *X, int q, int a0, int rows, const double *P,
                                                          size_t ldp, double *out, size_t ldo, size_t c)
{
    constexpr int lanes = sizeof(V) / sizeof(double);
    // The running sums stay here over all rows and reach out only at the end, so out must not
    // overlap X or P.
    V acc[G][2];
    for (int a = 0; a < G; a++) {
        load(acc[a][0], out + (size_t)(a0 + a) * ldo + c);
        load(acc[a][1], out + (size_t)(a0 + a) * ldo + c + lanes);
    }
    for (int l = 0; l < rows; l++) {
        const double *p = P + (size_t)l * ldp + c;
        V p0, p1;
        load(p0, p);
        load(p1, p + lanes);
        const double *x = X + (size_t)l * q + a0;
        for (int a = 0; a < G; a++) {
            // Subtracting zero keeps a negative zero negative, where adding it would give a
            // positive one.
            const V s = x[a] - V{};   // every lane x[a], its sign too
            V t0 = s * p0, t1 = s * p1;
            keep_apart(t0);
            keep_apart(t1);
            acc[a][0] -= t0;
            acc[a][1] -= t1;
        }
    }
    for (int a = 0; a < G; a++) {
        store(out + (size_t)(a0 + a) * ldo + c, acc[a][0]);
        store(out + (size_t)(a0 + a) * ldo + c + lanes, acc[a][1]);
    }
}

template <typename V>
inline __attribute__((always_inline)) void subtract_cross_in(const double *X, int q, int rows, const double *P,
                                                             size_t ldp, double *out, size_t ldo, size_t first,
                                                             size_t end)
{
    // Four columns a step for pair_t, eight for quad_t: with quad_t, columns 0 to 10 take one
    // block, and 8, 9 and 10 go to the scalar loop below.
    constexpr size_t width = 2 * sizeof(V) / sizeof(double);
    size_t c = first;
    for (; c + width <= end; c += width) {
        // up to four rows of out a pass over P's rows
        int a0 = 0;
        for (; a0 + 4 <= q; a0 += 4) subtract_block<V, 4>(X, q, a0, rows, P, ldp, out, ldo, c);
        // The row count is a template argument, so each remainder needs its own instance: q = 7
        // takes one pass of four, then case 3.
        switch (q - a0) {
        case 3: subtract_block<V, 3>(X, q, a0, rows, P, ldp, out, ldo, c); break;
        case 2: subtract_block<V, 2>(X, q, a0, rows, P, ldp, out, ldo, c); break;
        case 1: subtract_block<V, 1>(X, q, a0, rows, P, ldp, out, ldo, c); break;
        default: break;
        }
    }
    // Leftover columns take their terms in the same row order with the same separate rounding, so
    // an element's bits do not depend on where first and end cut the range.
    for (; c < end; c++)
        for (int a = 0; a < q; a++) {
            double s = out[(size_t)a * ldo + c];
            for (int l = 0; l < rows; l++) {
                double t = X[(size_t)l * q + a] * P[(size_t)l * ldp + c];
                keep_apart(t);
                s -= t;
            }
            out[(size_t)a * ldo + c] = s;
        }
}

void subtract_cross_narrow(const double *X, int q, int rows, const double *P, size_t ldp, double *out, size_t ldo,
                           size_t first, size_t end)
{
    subtract_cross_in<pair_t>(X, q, rows, P, ldp, out, ldo, first, end);
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ZELMOR_CROSS_WIDE 1
// Holds AVX2 instructions, so it may be called only after the processor check; the templates must
// be inlined here to be compiled for that target.
__attribute__((target("avx2"))) void subtract_cross_wide(const double *X, int q, int rows, const double *P,
                                                         size_t ldp, double *out, size_t ldo, size_t first,
                                                         size_t end)
{
    subtract_cross_in<quad_t>(X, q, rows, P, ldp, out, ldo, first, end);
}
#endif

template <typename V>
inline __attribute__((always_inline)) void subtract_scaled_in(double *t, const double *a, double x, int n)
{
    constexpr int lanes = sizeof(V) / sizeof(double);
    const V s = x - V{};
    int i = 0;
    for (; i + lanes <= n; i += lanes) {
        V ti, ai;
        load(ti, t + i);
        load(ai, a + i);
        V term = ai * s;
        keep_apart(term);
        ti -= term;
        store(t + i, ti);
    }
    for (; i < n; i++) {
        double term = a[i] * x;
        keep_apart(term);
        t[i] -= term;
    }
}

void subtract_scaled_narrow(double *t, const double *a, double x, int n) { subtract_scaled_in<pair_t>(t, a, x, n); }

#ifdef ZELMOR_CROSS_WIDE
__attribute__((target("avx2"))) void subtract_scaled_wide(double *t, const double *a, double x, int n)
{
    subtract_scaled_in<quad_t>(t, a, x, n);
}
#endif

}  // namespace

void subtract_scaled(double *t, const double *a, double x, int n)
{
#ifdef ZELMOR_CROSS_WIDE
    // Static, so the processor is asked once, on the first call.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return subtract_scaled_wide(t, a, x, n);
#endif
    subtract_scaled_narrow(t, a, x, n);
}

void subtract_cross(const double *X, int q, int rows, const double *P, size_t ldp, double *out, size_t ldo,
                    size_t first, size_t end)
{
    if (q <= 0 || rows <= 0 || end <= first) return;
#ifdef ZELMOR_CROSS_WIDE
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return subtract_cross_wide(X, q, rows, P, ldp, out, ldo, first, end);
#endif
    subtract_cross_narrow(X, q, rows, P, ldp, out, ldo, first, end);
}

// Row j needs the finished rows above it, so j must ascend. With q = 2, L = {2, 0, 1, 4} and a
// column of B holding 6 and 11, row 0 becomes 3, then row 1 becomes (11 - 1 * 3) / 4 = 2.
void solve_rows_upper(const double *L, int q, double *B, size_t ldb, size_t first, size_t end)
{
    for (int j = 0; j < q; j++) {
        double *row = B + (size_t)j * ldb;
        for (int k = 0; k < j; k++) {
            const double a = L[(size_t)j * q + k];
            // Skipping is more than a saving: zero times an infinity or NaN in the row above would
            // turn this row into NaN.
            if (a == 0.0) continue;
            const double *above = B + (size_t)k * ldb;
            for (size_t c = first; c < end; c++) {
                double t = a * above[c];
                keep_apart(t);
                row[c] -= t;
            }
        }
        // Multiplying by the reciprocal can round differently from dividing, and dtrsm does the
        // former; the diagonal must be nonzero.
        const double scale = 1.0 / L[(size_t)j * q + j];
        for (size_t c = first; c < end; c++) row[c] = scale * row[c];
    }
}
