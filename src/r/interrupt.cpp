/*
 * Polls R for a user interrupt without letting R's jump escape, and remembers it until the next
 * guarded call.
 */
#include "support/interrupt.h"

#include <R.h>
#include <Rinternals.h>

int call_interrupted = 0;

namespace {

void check_for_interrupt(void *) { R_CheckUserInterrupt(); }

}  // namespace

int user_interrupted(void)
{
    if (R_ToplevelExec(check_for_interrupt, nullptr) == FALSE) call_interrupted = 1;
    return call_interrupted;
}
