/*
 * Carries the outcome of one guarded call from begin_core_call through note_core_failure to
 * end_core_call. They share file-level state, so a second call begun inside the first would
 * overwrite its outcome; last_call_failure answers from that state until the next begin.
 */
#include "r/entry_guard.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include <R.h>

#include "support/alloc.h"
#include "support/console.h"
#include "r/interrupt.h"
#include "support/r_call.h"

namespace {

enum Ending { ENDING_FINISHED, ENDING_FAILED, ENDING_JUMPED };

Ending ending = ENDING_FINISHED;
CallFailure failure = CALL_FAILURE_NONE;
char failure_line[256];   // without its newline

}  // namespace

CallFailure last_call_failure() { return failure; }

void begin_core_call()
{
    r_call_serial++;
    begin_interrupt_checks();
    console_begin_call();
    ending = ENDING_FINISHED;
    failure = CALL_FAILURE_NONE;
    begin_r_guard();
}

void note_core_failure(const char *entry)
{
    // Rethrows the current exception to sort it by type; with none being handled, the program
    // would terminate. RUnwind leaves failure at CALL_FAILURE_NONE, since R's jump is no failure.
    try {
        throw;
    } catch (const RUnwind &) {
        ending = ENDING_JUMPED;
        return;
    } catch (const std::bad_alloc &) {
        failure = CALL_FAILURE_MEMORY;
        std::snprintf(failure_line, sizeof failure_line, "%s: out of memory", entry);
    } catch (const std::exception &e) {
        failure = CALL_FAILURE_INTERNAL;
        const char *what = e.what();
        std::snprintf(failure_line, sizeof failure_line, "%s stopped: %.*s", entry, (int)std::strcspn(what, "\n"),
                      what);
    } catch (...) {
        failure = CALL_FAILURE_INTERNAL;
        std::snprintf(failure_line, sizeof failure_line, "%s stopped by an unknown exception", entry);
    }
    ending = ENDING_FAILED;
}

bool end_core_call()
{
    if (ending == ENDING_FAILED) {
        try {
            // Printing happens before the guard ends because it can itself raise R's jump, which
            // then replaces the failure as the ending.
            Rprintf("%s\n", failure_line);
        } catch (const RUnwind &) {
            ending = ENDING_JUMPED;
        } catch (...) {
            // the line is lost; the failure is still reported
        }
    }
    end_r_guard();
    if (ending == ENDING_JUMPED) continue_r_jump();
    return ending == ENDING_FINISHED;
}
