// The table cache's kept blocks of one or two variables as dense row-major
// arrays, for the solutions that work from them without W's full tables.
#ifndef ZELMOR_SCORING_KEPT_BLOCKS_H
#define ZELMOR_SCORING_KEPT_BLOCKS_H

#include <vector>

// The W block of variables a and b (cats[a] x cats[b]), transposed from the
// kept (b, a) when a > b; false when it is not kept.
bool kept_w_block(int a, int b, const int *cats, std::vector<double> &out);

// Variable j's own block of W (q x q): kept for a numeric one, its category
// counts (the margins' total row) on the diagonal for a categorical one.
bool kept_own_block(int j, const int *cats, const int *types, int classes, std::vector<double> &out);

// The class rows of variable j's margins (classes x cats[j]), unscaled.
void kept_class_margins(int j, const int *cats, int classes, std::vector<double> &out);

#endif
