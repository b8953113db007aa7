// .Call report of how the last call from R into the core ended, for the R
// layer's messages: a list of `line` (the last line the call printed, or
// would have printed had the console not been quiet; "" for none),
// `interrupted` (the user asked R to stop, or an R error stopped the call),
// `failure` ("" when the call finished its work, "memory" or "internal" when
// it broke off) and `condition` (the R error that stopped an interrupt check, else NULL).
#include <R.h>
#include <Rinternals.h>

#include "r/last_call.h"
#include "support/console.h"
#include "r/entry_guard.h"
#include "r/interrupt.h"
#include "support/interrupt.h"

extern "C" SEXP zelmor_last_call(void)
{
    const char *names[] = {"line", "interrupted", "failure", "condition", ""};
    const char *failure = last_call_failure() == CALL_FAILURE_MEMORY     ? "memory"
                          : last_call_failure() == CALL_FAILURE_INTERNAL ? "internal"
                                                                         : "";
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_mkString(console_last_line()));
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(call_interrupted != 0));
    SET_VECTOR_ELT(out, 2, Rf_mkString(failure));
    SET_VECTOR_ELT(out, 3, interrupt_error());
    UNPROTECT(1);
    return out;
}
