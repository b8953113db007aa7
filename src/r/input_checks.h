// The fit's input checks: everything the fit would otherwise use as an index
// or a count is checked before anything is changed.
#ifndef ZELMOR_R_INPUT_CHECKS_H
#define ZELMOR_R_INPUT_CHECKS_H

#include "fit/fit_setup.h"

// True when the input is sound; otherwise prints one line naming the
// argument, the position (counted from 1) and the value.
bool fit_input_is_sound(const FitArguments &a);

#endif
