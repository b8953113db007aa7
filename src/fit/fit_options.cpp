/*
 * Reads the caller's integer slots into a FitOptions and then checks the values against the size
 * of the fit. Reading only copies, so a bad number passes through it unnoticed, and the options
 * must pass the range check before anything indexes with them. The check stops at the first
 * setting out of range, prints its name and returns false.
 */
#include "fit/fit_options.h"

#include <R.h>

#include "classify/discriminant_spread.h"
#include "fit/score_dims.h"

FitOptions fit_options_from(const int *slots)
{
    FitOptions o;
    if (slots == nullptr) return o;
    // Slot 0 is read unconditionally, so a non-null vector needs at least that one element. A
    // length of 3 sets only mode and first_fold; last_fold and the rest keep the defaults of the
    // struct.
    const int length = slots[OPT_LENGTH];
    auto slot = [&](int i, int &field) {
        if (i < length) field = slots[i];
    };
    slot(OPT_MODE, o.mode);
    slot(OPT_FIRST_FOLD, o.first_fold);
    slot(OPT_LAST_FOLD, o.last_fold);
    slot(OPT_CEILING, o.ceiling);
    slot(OPT_SIZE, o.size);
    slot(OPT_K_INDEX, o.k_index);
    slot(OPT_ADVANCE_STREAM, o.advance_stream);
    slot(OPT_ORDERED_STEP_RAN, o.ordered_step_ran);
    slot(OPT_MAX_DIMS, o.max_dims);
    slot(OPT_DIM_WEIGHT, o.dim_weight);
    slot(OPT_CRITERION, o.criterion);
    slot(OPT_DIMS, o.dims);
    slot(OPT_CLASS_RULE, o.class_rule);
    slot(OPT_HOLD_LOWER, o.hold_lower);
    slot(OPT_HOLD_UPPER, o.hold_upper);
    slot(OPT_COST, o.cost);
    return o;
}

bool fit_options_sound(const FitOptions &o, int folds, int vars, int k_count, int rows)
{
    if (folds < 1) return true;   // the fit itself refuses, with its own status
    const char *wrong = nullptr;
    // -1 is resolved for the checks alone, to 4 with 5 folds; the options themselves still carry
    // -1 afterwards.
    const int last = o.last_fold == -1 ? folds - 1 : o.last_fold;
    // Mode is tested first because several later tests apply to one mode only. A final run, for
    // example, refuses the ceiling of -1 that the other modes accept.
    if (o.mode < FIT_AS_ORD || o.mode > FIT_FINAL_ONLY)
        wrong = "mode";
    else if (o.mode == FIT_FOLDS_ONLY && (o.first_fold < 0 || o.first_fold > last || last >= folds))
        wrong = "fold range";
    else if (o.ceiling < -1 || o.ceiling > vars || (o.mode == FIT_FINAL_ONLY && o.ceiling < 0))
        wrong = "ceiling";
    else if (o.mode == FIT_FINAL_ONLY && (o.size < 1 || o.size > (vars > 0 ? vars : 1)))
        wrong = "model size";
    else if (o.mode == FIT_FINAL_ONLY && (o.k_index < 0 || o.k_index >= k_count))
        wrong = "k index";
    else if (o.advance_stream < -1 || o.advance_stream > 1)
        wrong = "stream advance";
    else if (o.ordered_step_ran < 0 || o.ordered_step_ran > 1)
        wrong = "ordered-step flag";
    else if (o.max_dims < 1 || o.max_dims > 65535)
        wrong = "dimension count";
    else if (o.dim_weight < DIM_WEIGHT_EQUAL || o.dim_weight > DIM_WEIGHT_ODDS)
        wrong = "dimension weighting";
    else if (o.criterion < CRITERION_LARGEST || o.criterion > CRITERION_CHANCE)
        wrong = "criterion";
    else if (o.mode == FIT_FINAL_ONLY && (o.dims < 1 || o.dims > o.max_dims))
        wrong = "chosen dimension count";
    else if (o.class_rule != CLASS_RULE_POOLED && o.class_rule != CLASS_RULE_CHOSEN)
        wrong = "class rule";
    else if (holds_out_block(o) &&
             (o.mode != FIT_FOLDS_ONLY || o.hold_lower < 0 || o.hold_upper > rows))
        wrong = "held-out block";
    else if (o.cost < 0 || o.cost > 1)
        wrong = "cost flag";
    if (wrong == nullptr) return true;
    Rprintf("zelmor_fit: the %s of the options is out of range\n", wrong);
    return false;
}
