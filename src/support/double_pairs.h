// Two doubles a vector register, where the compiler offers such vectors
// (GCC and Clang; -DZELMOR_DOUBLE_PAIRS=0 does without): each lane rounds
// its products and sums as a scalar would, so a sum taken two lanes at a time
// keeps the bits of the scalar one.
#ifndef ZELMOR_SUPPORT_DOUBLE_PAIRS_H
#define ZELMOR_SUPPORT_DOUBLE_PAIRS_H

#ifndef ZELMOR_DOUBLE_PAIRS
#if defined(__GNUC__)
#define ZELMOR_DOUBLE_PAIRS 1
#else
#define ZELMOR_DOUBLE_PAIRS 0
#endif
#endif

#if ZELMOR_DOUBLE_PAIRS
// At any double's address, and allowed to alias doubles.
typedef double double_pair __attribute__((vector_size(16), aligned(8), may_alias));

inline double_pair &pair_at(double *p) { return *reinterpret_cast<double_pair *>(p); }
inline const double_pair &pair_at(const double *p) { return *reinterpret_cast<const double_pair *>(p); }
#endif

#endif
