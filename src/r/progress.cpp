#include "r/progress.h"

#include <cstring>

#include <R.h>

#include "support/r_call.h"

namespace {

// Module-wide: set from R around one fit.
bool progress_on = false;
char progress_label[201] = "";
int widest = 0;   // the longest report so far, to blank what a shorter one leaves

void report(const char *what, int fold, int folds)
{
    if (!progress_on) return;
    char text[300];
    int n = fold > 0 ? snprintf(text, sizeof text, "%s: %s %d of %d", progress_label, what, fold, folds)
                     : snprintf(text, sizeof text, "%s: %s", progress_label, what);
    if (n < 0) return;
    if (n > (int)sizeof text - 1) n = (int)sizeof text - 1;
    int pad = widest > n ? widest - n : 0;
    if (n > widest) widest = n;
    call_r([&] { REprintf("\r%s%*s", text, pad, ""); });
}

}  // namespace

void zelmor_set_progress(char **label, int *on)
{
    // A new label while the reports are on keeps the width, so that its
    // first report still blanks what the longest one before it left.
    if (!progress_on || *on != 1) widest = 0;
    progress_on = *on == 1;
    progress_label[0] = '\0';
    if (progress_on && label != nullptr && label[0] != nullptr) {
        std::strncpy(progress_label, label[0], sizeof progress_label - 1);
        progress_label[sizeof progress_label - 1] = '\0';
    }
}

void report_fold(int fold, int folds) { report("fold", fold, folds); }

void report_final_fit(void) { report("final fit", 0, 0); }
