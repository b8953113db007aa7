// Blocks of W and columns of the margin holder kept between the solutions of
// one fit.  Each W block of a pair of variables, each variable's margin
// columns and the class counts depend only on those variables' values and on
// which rows are used, so the candidates of a stage (and later stages) can
// take them instead of summing the same rows again.
//
// The cache serves only while a fit has it open, and only for arguments that
// match its key (training array, rows, fold, classes, category counts,
// numeric types, knots).  What the key cannot see, a write into the training
// array, is reported with forget_cached_tables().
#ifndef ZELMOR_SCORING_TABLE_CACHE_H
#define ZELMOR_SCORING_TABLE_CACHE_H

#include <cstddef>

#include "matrix/matrix.h"

// Opens an empty cache for one fit; closing releases its memory.
void open_table_cache();
void close_table_cache();
// Drops every kept block; a no-op while the cache is closed.
void forget_cached_tables();
// Changes whenever kept blocks are dropped or the cache is emptied: blocks
// read from the cache in one generation are those it holds while it lasts.
unsigned long table_cache_generation();

// True when the cache may serve a fill with these arguments.  A change of
// key empties it first; false when closed, when the blocks would not fit in
// its memory bound or the memory could not be had.
bool table_cache_ready(const Matrix *X, const int *cats, double *const *knots, const int *types);

// Storage, valid after table_cache_ready() returned true.  A W block (a, b)
// with a <= b is cats[a] rows of cats[b] doubles, `stride` apart; margin
// columns of variable j are C+1 rows of cats[j] doubles, `stride` apart.
struct CachedBlock {
    double *data;
    size_t stride;
};
bool cached_w_block_valid(int a, int b);
CachedBlock cached_w_block(int a, int b);
void mark_w_block_valid(int a, int b);
bool cached_margins_valid(int j);
CachedBlock cached_margins(int j);
void mark_margins_valid(int j);
// Class counts of the used rows: null until stored.
const int *cached_class_counts();
void store_class_counts(const int *counts);

#endif
