// Random permutations drawn from R's random number generator, so that
// set.seed() makes a fit reproducible; the stream is never seeded here.
#ifndef ZELMOR_SCORING_PERMUTATION_H
#define ZELMOR_SCORING_PERMUTATION_H

#ifdef __cplusplus
extern "C" {
#endif

// Shuffles array[0 .. n-1] in place; entries from n on are not touched.
void genprm(int *array, int n);

#ifdef __cplusplus
}
#endif

#endif
