// The settings of the R interface's fitting entry (zelmor_fit) beyond ord's
// thirty arguments: a vector of integer slots at the indices below.  Slot
// OPT_LENGTH holds the vector's length; a slot at or beyond it takes its
// default, and the defaults are ord's behaviour.  Slots are only appended,
// never renumbered.
//
// The entry's two further out-arrays, for the folds a call runs (fold
// first_fold + i is the i-th):
// - fold tables: each fold's own error table, number_of_vars x k_len doubles
//   with the model size running fastest (as R's matrix(, number_of_vars,
//   k_len) reads it); row d - 1 holds the error rates of the fold's model of
//   d variables, 0 for sizes the fold did not reach;
// - fold sizes: how many variables each fold's run added.
// The cost array (OPT_COST) is read, not written.
// In mode 2 the fold tables argument brings the pooled table (the folds'
// sum, in the same layout) that the choice was made from, which the fit
// prints and keeps as ord keeps its own; null keeps zeros.
#ifndef ZELMOR_FIT_FIT_OPTIONS_H
#define ZELMOR_FIT_FIT_OPTIONS_H

enum FitOptionSlot {
    OPT_LENGTH = 0,
    OPT_MODE = 1,            // a FitMode
    OPT_FIRST_FOLD = 2,      // mode 1: the folds to run, 0-based, inclusive;
    OPT_LAST_FOLD = 3,       //   -1 as the last fold is the last of all
    OPT_CEILING = 4,         // the largest model size that competes: fold 0 sets it, and
                             //   each later fold that ends below it lowers it.  Mode 1:
                             //   where folds after 0 begin (-1: none, run to the end;
                             //   such a fold's rows up to the ceiling are the same);
                             //   mode 2: its final value (required)
    OPT_SIZE = 5,            // mode 2: the model size of the final run, 1 ..
    OPT_K_INDEX = 6,         // mode 2: the chosen k, an index into k_list
    OPT_ADVANCE_STREAM = 7,  // R's random stream advanced once as the folds begin: -1 in the
                             //   call that runs fold 0 (as ord), 0 never, 1 as this call begins
    OPT_ORDERED_STEP_RAN = 8,  // 1: an earlier call of this fit ran the ordered-variable step,
                               //   so its status word is set from the start (solves report it)
    OPT_MAX_DIMS = 9,        // score dimensions of the neighbour route: the tables hold a
                             //   block of k_len columns for each count 1 .. max_dims
    OPT_DIM_WEIGHT = 10,     // the weights of the dimensions (DIM_WEIGHT_* of score_dims.h)
    OPT_CRITERION = 11,      // how the selection judges a candidate (CRITERION_* of score_dims.h)
    OPT_DIMS = 12,           // mode 2: the chosen dimension count, 1 .. max_dims
    OPT_CLASS_RULE = 13,     // how the discriminant route learns its class spreads
                             //   (CLASS_RULE_* of classify/discriminant_spread.h)
    OPT_HOLD_LOWER = 14,     // mode 1: instead of the folds, one selection run on the training
    OPT_HOLD_UPPER = 15,     //   rows outside lower <= r < upper that classifies those rows
                             //   after each addition (a fold of the caller's own making: an
                             //   ensemble member's out-of-bag rows); its table and size are
                             //   the call's only ones.  lower >= upper (the default,
                             //   -1, -1): the folds
    OPT_COST = 16,           // 1: the entry's cost array holds a classes x classes matrix
                             //   (row-major, row the true class) of what each misclassification
                             //   costs; it weighs the errors only, not the decisions
    OPT_SLOTS = 17
};

enum FitMode {
    FIT_AS_ORD = 0,      // folds, the core's choice, final run
    FIT_FOLDS_ONLY = 1,  // folds first_fold .. last_fold: their tables and sizes, and the
                         //   variable types as those folds left them written back into
                         //   the caller's type codes; no final run, nothing kept
    FIT_FINAL_ONLY = 2   // the final run at the given size and k, kept as ord keeps its fit
};

struct FitOptions {
    int mode = FIT_AS_ORD;
    int first_fold = 0;
    int last_fold = -1;
    int ceiling = -1;
    int size = 1;
    int k_index = 0;
    int advance_stream = -1;
    int ordered_step_ran = 0;
    int max_dims = 1;
    int dim_weight = 1;
    int criterion = 0;
    int dims = 1;
    int class_rule = 0;
    int hold_lower = -1;
    int hold_upper = -1;
    int cost = 0;
};

// The options of a slot vector (null: the defaults).
FitOptions fit_options_from(const int *slots);

// True when the options fit a fit of `folds` folds, `vars` variables,
// `k_count` candidate k and `rows` training rows; otherwise one line says
// which slot is wrong.
bool fit_options_sound(const FitOptions &o, int folds, int vars, int k_count, int rows);

// Whether the options hold out a block of the caller's instead of the folds.
inline bool holds_out_block(const FitOptions &o) { return o.hold_lower < o.hold_upper; }

// What the entry hands back besides ord's results; null arrays for ord.
struct FitRequest {
    FitOptions options;
    double *fold_tables = nullptr;
    int *fold_sizes = nullptr;
    const double *cost = nullptr;   // with OPT_COST
};

#endif
