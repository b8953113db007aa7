// The one way the core calls R while a call from R runs.  R leaves an API
// call that fails (an allocation R cannot make, an interrupt seen while
// printing) by a long jump, which must not cross the core's C++ frames:
// their destructors would not run.  Inside a guarded call from R (see
// entry_guard.h), call_r runs the R call under R_UnwindProtect and turns such
// a jump into the C++ exception RUnwind, which unwinds the core's frames up
// to the guard; the guard then lets R's jump go on.  There R holds back
// interrupts, which the core takes at its own checks (interrupt.h).  Outside
// a guarded call, call_r calls R directly and a jump goes where R sends it,
// as from any C caller.
#ifndef ZELMOR_SUPPORT_R_CALL_H
#define ZELMOR_SUPPORT_R_CALL_H

#include <type_traits>

// Thrown by call_r when R's jump left the R call; caught by the entry guard.
struct RUnwind {};

// Runs fn(data) as call_r runs its function.
void call_r_function(void (*fn)(void *), void *data);

// Runs fn(), a call of R's API.  Only the thread that R called in may call
// R: inside a guarded call from R, another thread's call_r throws
// std::logic_error instead, which the thread team carries back.
template <typename Fn>
void call_r(Fn &&fn)
{
    using F = std::remove_reference_t<Fn>;
    call_r_function([](void *f) { (*static_cast<F *>(f))(); }, &fn);
}

// Throws std::logic_error when a guarded call from R runs and this is not
// its thread; code that is about to touch what only R's thread may touch
// asks first.
void require_r_thread();

// The guard's side.  From begin_r_guard() to end_r_guard(), on the thread
// that calls begin_r_guard(), call_r turns R's jumps into RUnwind.
void begin_r_guard();
void end_r_guard();
// Lets the jump that the last RUnwind stood for go on.  Never returns: call
// it where no object with a destructor is alive.
[[noreturn]] void continue_r_jump();

#endif
