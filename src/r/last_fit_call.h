// .Call routines over what the last completed fit kept.
#ifndef ZELMOR_R_LAST_FIT_CALL_H
#define ZELMOR_R_LAST_FIT_CALL_H

#include <Rinternals.h>

extern "C" SEXP zelmor_last_fit(void);

#endif
