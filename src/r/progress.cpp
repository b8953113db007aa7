#include "r/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <R.h>

#include "support/r_call.h"

namespace {

using Clock = std::chrono::steady_clock;

// Module-wide: set from R around one call of zelmor(), which may fit
// several candidates, each its folds and then its final fit.
bool progress_on = false;
char progress_label[201] = "";
char stage[64] = "";        // "fold 2 of 10", "final fit"; "" before the first report of a fit
int widest = 0;             // the longest line so far, to blank what a shorter one leaves
double show_after = 0;      // seconds into the call before anything shows
bool as_lines = false;      // a line of its own per showing (for a log), not one line rewritten
int fit_step = 1, fit_steps = 1;   // this fit among the call's fits, taken as of equal cost
int fit_folds = 1;          // the folds of the fit, from its last fold report
bool shown = false;
bool finish_known = false;
Clock::time_point started, last_shown, finish_at;

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// "40 s", "3 min", "1.5 h".
void format_duration(char *out, size_t size, double seconds)
{
    if (seconds < 90) std::snprintf(out, size, "%.0f s", seconds);
    else if (seconds < 90 * 60) std::snprintf(out, size, "%.0f min", seconds / 60);
    else std::snprintf(out, size, "%.1f h", seconds / 3600);
}

void show(Clock::time_point now)
{
    char text[400];
    int n = std::snprintf(text, sizeof text, "%s%s%s", progress_label, stage[0] != '\0' ? ": " : "...", stage);
    if (n < 0) return;
    if (n > (int)sizeof text - 1) n = (int)sizeof text - 1;
    const double left = finish_known ? seconds_between(now, finish_at) : 0;
    if (left >= 1) {
        char duration[32];
        format_duration(duration, sizeof duration, left);
        const int more = std::snprintf(text + n, sizeof text - (size_t)n, ", about %s left", duration);
        if (more > 0) n = std::min(n + more, (int)sizeof text - 1);
    }
    shown = true;
    last_shown = now;
    if (as_lines) {
        call_r([&] { REprintf("%s\n", text); });
        return;
    }
    const int pad = widest > n ? widest - n : 0;
    widest = std::max(widest, n);
    call_r([&] { REprintf("\r%s%*s", text, pad, ""); });
}

// Shows the line when the call has run long enough: a report at once on the
// console, a tick at most every second; in a log at most every 10 s, or a
// fifth of the time so far, so that a long call writes few lines.
void consider(bool is_report)
{
    if (!progress_on) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = seconds_between(started, now);
    if (elapsed < show_after) return;
    if (shown) {
        const double wanted = as_lines ? std::max(10.0, elapsed / 5) : is_report ? 0.0 : 1.0;
        if (seconds_between(last_shown, now) < wanted) return;
    }
    show(now);
}

// The work done when a report comes, in units of a fold or a final fit, and
// from it and the time so far when the call will end.
void estimate(int done)
{
    const int total = fit_steps * (fit_folds + 1);
    if (done <= 0 || done >= total) {
        finish_known = false;
        return;
    }
    const Clock::time_point now = Clock::now();
    const double elapsed = seconds_between(started, now);
    finish_at = now + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(elapsed * (total - done) / done));
    finish_known = true;
}

}  // namespace

void zelmor_set_progress(char **label, int *on, double *after, int *lines, int *step, int *steps, int *was_shown)
{
    const bool fresh = !progress_on && *on == 1;
    *was_shown = shown ? 1 : 0;
    progress_on = *on == 1;
    if (!progress_on) return;
    if (fresh) {
        started = Clock::now();
        shown = false;
        widest = 0;
        fit_folds = 1;
    }
    // A new label while the reports are on keeps the start and the width,
    // so that its first line still blanks what the longest one before left.
    progress_label[0] = '\0';
    if (label != nullptr && label[0] != nullptr) {
        std::strncpy(progress_label, label[0], sizeof progress_label - 1);
        progress_label[sizeof progress_label - 1] = '\0';
    }
    stage[0] = '\0';
    finish_known = false;
    show_after = *after;
    as_lines = *lines == 1;
    fit_steps = std::max(*steps, 1);
    fit_step = std::min(std::max(*step, 1), fit_steps);
    if (fresh) consider(true);
}

void report_fold(int fold, int folds)
{
    if (!progress_on) return;
    std::snprintf(stage, sizeof stage, "fold %d of %d", fold, folds);
    fit_folds = std::max(folds, 1);
    estimate((fit_step - 1) * (fit_folds + 1) + fold - 1);
    consider(true);
}

void report_final_fit(void)
{
    if (!progress_on) return;
    std::snprintf(stage, sizeof stage, "final fit");
    estimate((fit_step - 1) * (fit_folds + 1) + fit_folds);
    consider(true);
}

void report_progress_tick(void) { consider(false); }
