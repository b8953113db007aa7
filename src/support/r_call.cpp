#include "support/r_call.h"

#include <csetjmp>
#include <stdexcept>
#include <thread>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>   // R_interrupts_suspended (after Rinternals.h, which it needs)

namespace {

int guard_depth = 0;          // guarded calls from R under way (more than 1 only if R re-enters)
std::thread::id r_thread;     // the thread of the outermost one
SEXP continuation = nullptr;  // R's record of an intercepted jump, made once and kept

struct Pending {
    void (*fn)(void *);
    void *data;
};

SEXP run_pending(void *p)
{
    const Pending *call = static_cast<const Pending *>(p);
    call->fn(call->data);
    return R_NilValue;
}

// R has stopped its jump at R_UnwindProtect and asks what to do: go back to
// call_r_function, which throws.  Only R's frames and this one are crossed.
void back_to_caller(void *jump_buffer, Rboolean jumped)
{
    if (jumped) std::longjmp(*static_cast<std::jmp_buf *>(jump_buffer), 1);
}

bool on_r_thread() { return std::this_thread::get_id() == r_thread; }

}  // namespace

void require_r_thread()
{
    if (guard_depth > 0 && !on_r_thread()) throw std::logic_error("R was called from a worker thread");
}

void call_r_function(void (*fn)(void *), void *data)
{
    if (guard_depth == 0) {
        fn(data);
        return;
    }
    require_r_thread();
    // R takes a pending interrupt wherever it can (in the garbage collection
    // of an allocation, at every hundredth line printed); the core takes it
    // at checks of its own, between pieces of work, which end the call
    // cleanly and say so.
    const Rboolean suspended = R_interrupts_suspended;
    R_interrupts_suspended = TRUE;
    Pending pending{fn, data};
    std::jmp_buf jump_buffer;
    if (setjmp(jump_buffer) != 0) {
        R_interrupts_suspended = suspended;
        throw RUnwind{};
    }
    R_UnwindProtect(run_pending, &pending, back_to_caller, &jump_buffer, continuation);
    R_interrupts_suspended = suspended;
}

void begin_r_guard()
{
    if (continuation == nullptr) {
        // An R error here leaves through frames that hold nothing to destroy.
        SEXP made = PROTECT(R_MakeUnwindCont());
        R_PreserveObject(made);
        UNPROTECT(1);
        continuation = made;
    }
    if (guard_depth++ == 0) r_thread = std::this_thread::get_id();
}

void end_r_guard()
{
    if (guard_depth > 0) guard_depth--;
}

void continue_r_jump() { R_ContinueUnwind(continuation); }
