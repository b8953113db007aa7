// The .C switch of the progress line (support/progress.h holds the reports).
#ifndef ZELMOR_R_PROGRESS_H
#define ZELMOR_R_PROGRESS_H

#include "support/progress.h"

#ifdef __cplusplus
extern "C" {
#endif

// *on 1 turns the reports on, each line starting with label[0] (cut to 200
// characters), also to relabel them while they are on; *on 0 turns them off.
void zelmor_set_progress(char **label, int *on);

#ifdef __cplusplus
}
#endif

#endif
