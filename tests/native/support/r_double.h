// A stand-in for the few R API calls the library makes (R_alloc, R's
// console, the random number generator, R_UnwindProtect).  It records
// everything printed so a test can assert a message exactly, can refuse
// allocations or fail them as R does, and can script the uniform draws.
#ifndef ZELMOR_TESTS_R_DOUBLE_H
#define ZELMOR_TESTS_R_DOUBLE_H

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rdouble {

// Frees every block handed out, clears the output and all scripted behaviour.
void reset();

// Everything printed since the last reset or take_output().
const std::string &output();
std::string take_output();

// Everything written to R's message stream (REprintf) since the last reset.
const std::string &message_output();

// The allocation this many calls from now (0 = the next one) returns null;
// a negative value stops refusing.  refuse_all_from() refuses that one and every later one.
void refuse_allocation(long calls_from_now);
void refuse_all_from(long calls_from_now);
long allocation_calls();   // R_alloc calls since reset
// Whether R holds back interrupts now, and did during the last R_alloc.
bool interrupts_suspended();
bool interrupts_suspended_at_last_allocation();

// The allocation this many calls from now fails as R's does: with an R
// error, which jumps to the innermost R_UnwindProtect (the test stops with
// a message when there is none).  R's jump that goes on from there, by
// R_ContinueUnwind, reaches the test as RError.
struct RError {};
void fail_allocation(long calls_from_now);
// The allocation this many calls from now throws std::bad_alloc, as any
// allocation of the library's own C++ containers may.
void throw_at_allocation(long calls_from_now);

// Uniform draws: scripted values are used first, then a fixed congruential stream.
void script_uniforms(const std::vector<double> &values);
int get_rng_state_calls();
int put_rng_state_calls();
long uniform_draws();

// The user-interrupt check this many checks from now (0 = the next) finds an
// interrupt pending; a negative value stops it.
void interrupt_at_check(long checks_from_now);
long interrupt_check_calls();
// The check this many checks from now is stopped by an R error (as a time
// limit of setTimeLimit() stops it), the condition error_condition().
void error_at_check(long checks_from_now);
const void *error_condition();
// R_PreserveObject calls less R_ReleaseObject calls since the start.
long preserved_objects();

// Sets the library's diagnostic level back to 0, its console to print, and
// forgets an interrupt it saw.
void reset_library();

}  // namespace rdouble

// How often what occurs in text, overlaps included: the tests count the
// lines of the library's output this way.
inline size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Base fixture: every test starts from a fresh double and from the quiet
// diagnostic level, whatever the test before it in the same process set.
class RTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rdouble::reset();
        rdouble::reset_library();
    }
    void TearDown() override { rdouble::reset(); }
};

#endif
