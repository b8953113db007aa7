#include "support/interrupt.h"

#include <chrono>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>   // R_interrupts_pending (after Rinternals.h, which it needs)

#include "r/interrupt.h"
#include "r/progress.h"

int call_interrupted = 0;
double interrupt_check_seconds = 0.01;

namespace {

using Clock = std::chrono::steady_clock;

// Module-wide: the checks of the call from R under way.
bool asked_this_call = false;
Clock::time_point last_asked;
SEXP kept_error = nullptr;   // preserved while kept

SEXP take_pending(void *)
{
    R_CheckUserInterrupt();
    return R_NilValue;
}

// The first error of the call is the one that stopped it.
SEXP keep_error(SEXP condition, void *)
{
    if (kept_error != nullptr) return R_NilValue;
    R_PreserveObject(condition);
    kept_error = condition;
    return R_NilValue;
}

// An R error is caught here; an interrupt jumps past it, out of the
// top-level context.
void check_for_interrupt(void *) { R_tryCatchError(take_pending, nullptr, keep_error, nullptr); }

}  // namespace

void begin_interrupt_checks()
{
    call_interrupted = 0;
    asked_this_call = false;
    if (kept_error != nullptr) R_ReleaseObject(kept_error);
    kept_error = nullptr;
}

SEXP interrupt_error() { return kept_error != nullptr ? kept_error : R_NilValue; }

int user_interrupted(void)
{
    const Clock::time_point now = Clock::now();
    const bool due = !asked_this_call || R_interrupts_pending ||
                     std::chrono::duration<double>(now - last_asked).count() >= interrupt_check_seconds;
    if (!due) return call_interrupted;
    asked_this_call = true;
    last_asked = now;
    report_progress_tick();
    if (R_ToplevelExec(check_for_interrupt, nullptr) == FALSE || kept_error != nullptr) call_interrupted = 1;
    return call_interrupted;
}
