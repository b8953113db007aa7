// The margin holder and W filled from the blocks of the table cache where it
// holds them, summing only the rest, to the same bits as fill_margin_holder
// and fill_w.  Each returns false when the cache cannot serve; the caller
// then runs the plain fill, which rewrites everything these may have
// written (the W fill declines before its first write into W).
#ifndef ZELMOR_SCORING_CACHED_TABLES_H
#define ZELMOR_SCORING_CACHED_TABLES_H

#include <vector>

#include "matrix/matrix.h"

// As fill_margin_holder, for p of -1 or a variable's index.
bool fill_margin_holder_from_cache(Matrix *margins, const int *perm, int p, Matrix *X, const int *cats,
                                   double **knots, int *starts, int *class_counts, const int *types);
// As fill_w on a W of zeros, after the margin holder of the same call.  With
// `only` (a variable in play) just that variable's rows and columns.
bool fill_w_from_cache(Matrix *X, double **knots, const int *cats, const int *starts, Matrix *margins, int p,
                       const int *perm, const int *types, int only = -1);

// Sums into the cache, in one pass over the used rows, the W blocks of
// variable v with each of `others` that it does not hold yet, to the bits
// the fills would give: the candidates of a stage then find their blocks
// with the variable just added.  Does nothing when the cache cannot serve.
void prefill_w_blocks(Matrix *X, double **knots, const int *cats, const int *types, int v,
                      const std::vector<int> &others);

// Releases the table of the rows' values the prefill keeps (a fit has ended).
void release_row_table();

#endif
