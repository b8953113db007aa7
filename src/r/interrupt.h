// The R side of the core's interrupt checks (support/interrupt.h).  A check
// asks R to take what is pending: an interrupt, or anything R's event
// processing does, which may be an R error (a time limit from setTimeLimit(),
// a failing event handler).  Either ends the call as an interrupt would; an
// R error is kept, so that the R layer can signal it again as it was.
#ifndef ZELMOR_R_INTERRUPT_H
#define ZELMOR_R_INTERRUPT_H

#include <Rinternals.h>

extern "C" {

// Checks with nothing pending closer together than this are not passed to R:
// asking R costs microseconds, and an interrupt is seen at once anyway, from
// R's flag.  0 passes every check (the native tests count them).
extern double interrupt_check_seconds;

}

// As a call from R begins: no interrupt seen, no R error kept, and its first
// check asks R.
void begin_interrupt_checks();

// The R error that stopped the last call's check, or R_NilValue.
SEXP interrupt_error();

#endif
