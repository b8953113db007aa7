// The progress line of a long fit: which fold runs, then the final fit.  It
// goes to R's message stream, which stays on the console while the fit's
// other output is held back.  What the fit calls; the R side
// (r/progress.cpp) decides when and how the line shows.
#ifndef ZELMOR_SUPPORT_PROGRESS_H
#define ZELMOR_SUPPORT_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

// "<label>: fold f of n" and "<label>: final fit", with the time left once
// it can be estimated, while the reports are on.
void report_fold(int fold, int folds);
void report_final_fit(void);

#ifdef __cplusplus
}
#endif

#endif
