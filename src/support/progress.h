// The progress line of a long fit: which fold runs, then the final fit.  It
// goes to R's message stream, which stays on the console while the fit's
// other output is held back, and each report rewrites the line in place.
// What the fit calls; the R side (r/progress.cpp) writes the line.
#ifndef ZELMOR_SUPPORT_PROGRESS_H
#define ZELMOR_SUPPORT_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

// "\r<label>: fold f of n" and "\r<label>: final fit" while the reports are on.
void report_fold(int fold, int folds);
void report_final_fit(void);

#ifdef __cplusplus
}
#endif

#endif
