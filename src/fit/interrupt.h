// A long fit checks between candidate evaluations whether the user asked R to
// stop.  R's own check unwinds with a long jump, which must not cross the
// library's frames, so it runs inside a top-level context of its own.
#ifndef ZELMOR_FIT_INTERRUPT_H
#define ZELMOR_FIT_INTERRUPT_H

#ifdef __cplusplus
extern "C" {
#endif

// Set by user_interrupted() when it sees an interrupt; cleared by every fit.
extern int fit_interrupted;

// 1 (and fit_interrupted set) when an interrupt is pending, else 0.
int user_interrupted(void);

#ifdef __cplusplus
}
#endif

#endif
