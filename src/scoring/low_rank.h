// The eigenproblem U v = lambda (W + ridge I) v through its low rank.
//
// U = M' D^-1 M, with M the class-by-column margins and D the class counts,
// has rank at most C, the number of classes.  With W + ridge I = R'R and
// Z = R^-T M' D^-1/2 (columns x C), the non-zero eigenvalues are those of the
// C x C matrix Z'Z, and the eigenvector of eigenvalue lambda with eigenvector
// y of Z'Z is v = R^-1 Z y / sqrt(lambda), normalised so that
// v'(W + ridge I)v = 1.  The other e - C eigenvalues are exactly 0.
#ifndef ZELMOR_SCORING_LOW_RANK_H
#define ZELMOR_SCORING_LOW_RANK_H

#include <vector>

#include "matrix/matrix.h"

// A Cholesky factor R (upper, column-major) of W + ridge I over the columns of
// some variables (in variable order, then the constant column when `constant`
// is set), with the W block (before the ridge) it was made from, so that a
// later solution can tell whether its tables hold the same block.  Its
// leading part without the constant is the factor of the variables alone.
struct ColumnFactor {
    std::vector<int> variables;
    bool constant = false;
    int n = 0;
    std::vector<double> block;   // n x n, column-major
    std::vector<double> R;       // n x n, column-major; its lower part is not read
    double ridge = 0.0;
    bool valid = false;
};

// One solution's scratch, kept between solutions so that a run does not
// allocate for each.
struct LowRankScratch {
    std::vector<double> R, Z, S, values, work, v;
    std::vector<int> order;              // the tables' column of each of R's
    std::vector<int> model_variables;    // the variables in play but the candidate
};

// The factor of the last model solved (the candidates of the next stage
// extend it) and the scratch of the solutions.
struct SolutionFactors {
    ColumnFactor model;
    LowRankScratch scratch;
};
extern SolutionFactors solution_factors;

// True when the low-rank form applies: at least two classes, fewer than the
// columns, none of them empty.
bool low_rank_applies(int classes, int columns, const int *class_counts);

// Factors W + ridge I over all the tables' columns into the scratch (R and the
// order of its columns).  A solution for `candidate` (>= 0) extends the
// factor of the model (the variables in play but the candidate) when the
// tables hold its block; a model's solution (candidate < 0) factors all in
// their own order.  0, or a positive LAPACK status when W + ridge I is not
// positive definite.
int factor_solution(const Matrix *W, double ridge, int candidate, const int *starts, const int *cats,
                    bool constant, LowRankScratch &scratch);
// After a model's solution: its factor becomes the one the next stage's
// candidates extend.
void keep_model_factor(const LowRankScratch &scratch, const Matrix *W, double ridge, bool constant);
// Solves (W + ridge I) X = B in place with the scratch's factor; B holds m
// columns of e rows (column-major) in the tables' column order.
void solve_factored(LowRankScratch &scratch, double *B, int m);

// Solves through the low rank, after factor_solution.  Eigenvalues ascending
// into `values` (e x 1; the first e - C exactly 0); with want_vectors the
// rows of `vectors` (e x e, row-major) of the C computed eigenvalues hold
// their eigenvectors (zeros for an eigenvalue that is not positive) and the
// others zeros; otherwise `vectors` is not touched.  0, or dsyev's status.
int solve_low_rank(const Matrix *margins, const int *class_counts, Matrix *values, Matrix *vectors,
                   bool want_vectors, LowRankScratch &scratch);

#endif
