// Missing values: entries below a threshold (the callers pass missing_max)
// are replaced by the variable's mean (numeric) or its most frequent
// category (categorical), computed from the present values of all rows.
#ifndef ZELMOR_SCORING_MISSING_H
#define ZELMOR_SCORING_MISSING_H

#include "matrix/matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes one replacement per variable into out; a variable without present
// values gets the threshold itself.
void deal_with_missing_values(Matrix *X, double threshold, int *types, int *cats, double *out);
// Replaces every variable entry below the threshold; the class column is left alone.
int insert_missing_values(Matrix *X, double threshold, double *replacements);

#ifdef __cplusplus
}
#endif

#endif
