// The .C switch of the progress line (support/progress.h holds the reports)
// and the tick that lets it show between reports.
#ifndef ZELMOR_R_PROGRESS_H
#define ZELMOR_R_PROGRESS_H

#include "support/progress.h"

#ifdef __cplusplus
extern "C" {
#endif

// *on 1 turns the reports on, each line starting with label[0] (cut to 200
// characters), also to relabel them while they are on; *on 0 turns them off.
// Turned on, nothing shows before the call has run *after seconds; then the
// line shows what runs, rewritten in place (*lines 0) or as lines of their
// own at growing intervals (*lines 1, for a log), with the time left as the
// reports so far let it be estimated.  The fit that runs is *step of *steps
// (the candidates of one call), each its folds and its final fit.
// *was_shown is set to 1 when anything has shown since the reports were
// turned on, else 0.
void zelmor_set_progress(char **label, int *on, double *after, int *lines, int *step, int *steps, int *was_shown);

// Shows the line when it is due though no report came (a long fold).  The
// interrupt checks call it.
void report_progress_tick(void);

#ifdef __cplusplus
}
#endif

#endif
