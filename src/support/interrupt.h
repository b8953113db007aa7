// A long call checks, between pieces of its work, whether the user asked R to
// stop.  R's own check unwinds with a long jump, which must not cross the
// library's frames, so it runs inside a top-level context of its own.  Only
// the thread that R called in may check.  What the core calls; the R side
// (r/interrupt.cpp) asks R.
#ifndef ZELMOR_SUPPORT_INTERRUPT_H
#define ZELMOR_SUPPORT_INTERRUPT_H

#ifdef __cplusplus
extern "C" {
#endif

// Set by user_interrupted() when it sees an interrupt, or when R stopped the
// check with an error (r/interrupt.h keeps it); cleared as every call from R
// into the core begins.
extern int call_interrupted;

// 1 (and call_interrupted set) when an interrupt is pending, else 0.
int user_interrupted(void);

#ifdef __cplusplus
}
#endif

#endif
