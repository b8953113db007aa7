// The progress line of a long fit: which fold runs, then the final fit.  It
// goes to R's message stream, which stays on the console while the fit's
// other output is held back, and each report rewrites the line in place.
#ifndef ZELMOR_FIT_PROGRESS_H
#define ZELMOR_FIT_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

// .C entry point: *on 1 turns the reports on, each line starting with
// label[0] (cut to 200 characters), also to relabel them while they are on;
// *on 0 turns them off.
void zelmor_set_progress(char **label, int *on);

// "\r<label>: fold f of n" and "\r<label>: final fit" while the reports are on.
void report_fold(int fold, int folds);
void report_final_fit(void);

#ifdef __cplusplus
}
#endif

#endif
