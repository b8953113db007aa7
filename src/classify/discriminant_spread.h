// Where the classes lie in the discriminant dimensions and how far a record
// is from each: the class centres, the pooled within-class spread, each
// class's own spread, the rule that the training rows' leave-one-out
// classification chose between the two, and the temperature that makes the
// leave-one-out class probabilities honest.
#ifndef ZELMOR_CLASSIFY_DISCRIMINANT_SPREAD_H
#define ZELMOR_CLASSIFY_DISCRIMINANT_SPREAD_H

#include <cstdint>
#include <vector>

#include "matrix/matrix.h"

// Each class's mean score (classes x dims, not a number for a class without
// training rows), the lower Cholesky factor of the pooled within-class
// covariance (dims x dims), each class's share of the rows it was learned
// from (classes; the prior of a fit without priors) and the class rule: a
// rule code, the temperature, the log determinants of the classes' own
// covariances (classes), then those covariances' lower Cholesky factors
// (classes x dims x dims; all 0 under the pooled rule).
// Arrays from the transient allocator, or the caller's.
struct DiscriminantSpread {
    int classes = 0;
    int dims = 0;
    double *centres = nullptr;
    double *factor = nullptr;
    double *shares = nullptr;
    double *rule = nullptr;
};

enum SpreadRule { SPREAD_POOLED = 0, SPREAD_PER_CLASS = 1 };

// How a fit learns its spreads: the pooled one at temperature 1, as ord
// does; or the rule and temperature that the rows left out choose.
enum ClassRuleSetting { CLASS_RULE_POOLED = 0, CLASS_RULE_CHOSEN = 1 };
// The setting of the fit that runs (set by every fit).
extern int class_rule_setting;

// The length of the class rule's array for K classes and m dimensions.
int class_rule_length(int classes, int dims);
inline int spread_rule_code(const DiscriminantSpread &s) { return s.rule != nullptr ? (int)s.rule[0] : 0; }
inline double spread_temperature(const DiscriminantSpread &s) { return s.rule != nullptr ? s.rule[1] : 1.0; }

// Learns the spread from the scores of the training rows (m a row) and their
// classes (0 .. K - 1).  Under CLASS_RULE_POOLED the rule is the pooled
// spread at temperature 1.  Under CLASS_RULE_CHOSEN each class's own spread
// replaces the pooled one only when the rows' leave-one-out classification
// errs clearly less by it (by more than the square root of the rows that the
// two rules decide differently); the temperature minimises the leave-one-out
// log loss of the rule kept.  Beyond 500 to 4000 rows (fewer the more
// classes and dimensions) an even sample of them is left out.  The priors
// are the prior matrix's, or the class shares.
// False when an array cannot be had or a spread is not positive definite.
bool learn_discriminant_spread(const std::vector<double> &scores, const std::vector<uint32_t> &classes_of, int m,
                               uint32_t K, const Matrix *prior_matrix, int setting, DiscriminantSpread &spread);

// Squared standardised distance of scores f to the centre of class q, with
// the log determinant of the class's spread under the per-class rule; +inf
// for a class without a centre.  Leaves the standardised components in z.
double spread_distance(const DiscriminantSpread &spread, const double *f, uint32_t q, double *z);
// The factor whose diagonal shows the spread of class q in each dimension.
const double *spread_factor_of(const DiscriminantSpread &spread, uint32_t q);

// The prior of class q: the prior matrix's, or without one the class's share
// of the training rows.
double spread_prior(const Matrix *prior_matrix, const DiscriminantSpread &spread, uint32_t q);

// The share of probability mixed in from the priors, so that no class
// probability is exactly 0 or 1.
constexpr double discriminant_floor = 1e-6;

#endif
