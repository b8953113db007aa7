// The guard around every call from R into the core.  Every entry point that
// runs the core hands its work to run_core_call, which
// - begins the call: a new r_call_serial, no interrupt seen, no console line;
// - lets the core call R through call_r (r_call.h), so that R's jumps unwind
//   the core's C++ frames before they go on into R;
// - catches every C++ exception the work throws (the thread team brings its
//   workers' exceptions to this thread) and prints one line for it instead,
//   so that nothing thrown ever leaves the entry point.
#ifndef ZELMOR_R_ENTRY_GUARD_H
#define ZELMOR_R_ENTRY_GUARD_H

// Why the last guarded call did not finish its work, if it did not.
enum CallFailure {
    CALL_FAILURE_NONE = 0,
    CALL_FAILURE_MEMORY = 1,     // std::bad_alloc
    CALL_FAILURE_INTERNAL = 2    // any other exception
};
CallFailure last_call_failure();

void begin_core_call();
// Called inside a catch block: takes note of the exception being handled.
void note_core_failure(const char *entry);
// True when the work finished.  After a failure prints its line ("<entry>:
// out of memory", "<entry> stopped: <what it says>") and returns false; after
// R's jump lets the jump go on.
bool end_core_call();

// Runs work() as the entry point called `entry` (the name the line gives);
// true when it finished, false after a failure.
template <typename Work>
bool run_core_call(const char *entry, Work &&work)
{
    begin_core_call();
    try {
        work();
    } catch (...) {
        note_core_failure(entry);
    }
    // Outside the handler: what comes next may print, or leave by R's jump.
    return end_core_call();
}

#endif
