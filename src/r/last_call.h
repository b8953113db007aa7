// .Call report of how the last call from R into the core ended.
#ifndef ZELMOR_R_LAST_CALL_H
#define ZELMOR_R_LAST_CALL_H

#include <Rinternals.h>

extern "C" SEXP zelmor_last_call(void);

#endif
