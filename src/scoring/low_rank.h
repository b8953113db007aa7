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
    // Made from tables the table cache filled in this generation of its
    // blocks: the cache still holding them vouches for the block.
    unsigned long generation = 0;
    bool from_cache = false;
    // R^-T of the last margins solved against (m x C), kept for the candidates
    // of a stage, which share the model's margins.
    int z_rows = 0;
    std::vector<double> g1, z1;
};

// One solution's factor of W + ridge I in the order `order` of the tables'
// columns: the model's factor R11 over the first m (when m > 0), then
// R12 = R11^-T W12 (m x r) and R22 = chol(W22 + ridge I - R12'R12) (r x r).
// With m = 0, R22 is the factor of all the columns.
struct LowRankScratch {
    std::vector<int> order;
    const ColumnFactor *model = nullptr;
    int m = 0, r = 0;
    std::vector<double> R12, R22;
    std::vector<double> Z, S, values, work, v, B;
    std::vector<int> model_variables;    // the variables in play but the candidate
};

// How a solution's tables are laid out and filled: the category counts and
// column starts, whether the constant column comes last, whether the table
// cache vouched for the model's block (only the candidate's rows and
// columns of W were filled) and whether it filled W at all.
struct SolutionLayout {
    const int *cats;
    const int *starts;
    bool constant;
    bool vouched;
    bool from_cache;
};

// The factor of the last model solved (the candidates of the next stage
// extend it) and the scratch of the solutions.
struct SolutionFactors {
    ColumnFactor model;
    LowRankScratch scratch;
};
extern SolutionFactors solution_factors;
// Releases them (a fit has ended).
void release_solution_factors();

// True when the model factor serves a solution of the variables in play with
// `candidate` added, and the table cache vouches for its block: the
// candidate's own rows and columns of W are then all that need filling.
bool model_factor_vouched(int candidate, double ridge);

// True when the low-rank form applies: at least two classes, fewer than the
// columns, none of them empty.
bool low_rank_applies(int classes, int columns, const int *class_counts);

// Factors W + ridge I over all the tables' columns into the scratch (R and the
// order of its columns).  A solution for `candidate` (>= 0) extends the
// factor of the model (the variables in play but the candidate) when the
// tables hold its block; a model's solution (candidate < 0) factors all in
// their own order.  0, or a positive LAPACK status when W + ridge I is not
// positive definite.
// With `vouched` the model's block is taken as it is, unread.
int factor_solution(const Matrix *W, double ridge, int candidate, const int *starts, const int *cats,
                    bool constant, bool vouched, LowRankScratch &scratch);
// After a model's solution: its factor becomes the one the next stage's
// candidates extend (moved from the scratch, which the next solution fills
// anew); from_cache says the table cache filled its W.
void keep_model_factor(LowRankScratch &scratch, const Matrix *W, double ridge, bool constant,
                       bool from_cache);
// Solves (W + ridge I) X = B in place with the scratch's factor; B holds m
// columns of e rows (column-major) in the tables' column order.
void solve_factored(LowRankScratch &scratch, double *B, int m);

// Eigenvalues ascending (and with `vectors` the eigenvectors, column-major)
// of the C x C symmetric S, in place, with `work` as LAPACK's; false when
// dsyev fails (its status in *info when given).
bool small_symmetric_eigen(std::vector<double> &S, int C, bool vectors, std::vector<double> &values,
                           std::vector<double> &work, int *info = nullptr);

// Solves through the low rank, after factor_solution.  Eigenvalues ascending
// into `values` (e x 1; the first e - C exactly 0); with want_vectors the
// rows of `vectors` (e x e, row-major) of the C computed eigenvalues hold
// their eigenvectors (zeros for an eigenvalue that is not positive) and the
// others zeros; otherwise `vectors` is not touched.  0, or dsyev's status.
// The model's part of Z is kept with its factor for the candidates that
// follow.
int solve_low_rank(const Matrix *margins, const int *class_counts, Matrix *values, Matrix *vectors,
                   bool want_vectors, LowRankScratch &scratch);

#endif
