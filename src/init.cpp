// Registers the entry points with R.  Each entry point unpacks its pointer
// arguments and hands them to the subsystems.  The argument types are
// registered too, so R refuses a call whose vectors have the wrong type
// before any of them reaches the library.  .C converts every argument to its
// registered type and has no conversion to "any type", so the arguments
// that are never read are registered as integers.
//
// The entry points that run the core (ord, zelmor_fit, donnwrap, donnshares,
// zelmor_leave_one_out, zelmor_discriminant) run it through run_core_call
// (support/entry_guard.h), so that no C++ exception leaves them and R's
// jumps unwind the core first.
// The others only set or read a value: they throw nothing, and the .Call
// routines hold nothing that an R error could skip.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "r/discriminant_entry.h"
#include "r/fit_entry.h"
#include "r/last_call.h"
#include "r/last_fit_call.h"
#include "r/predict_entry.h"
#include "r/progress.h"
#include "r/threads_entry.h"
#include "support/console.h"
#include "support/threads.h"

// Called by R as the library is unloaded: the thread team's threads run the
// library's code and must end before it is unmapped.  R finds this routine
// only among the registered ones once dynamic lookup is off, so it is
// registered too (.C with no arguments; called from R it only ends the team,
// which the next call makes again).
extern "C" void R_unload_zelmor(DllInfo *)
{
    stop_thread_team();
}

namespace {

R_NativePrimitiveArgType donnwrap_types[20] = {
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP,
    INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP};

R_NativePrimitiveArgType ord_types[30] = {
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP,
    INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP,
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP};

R_NativePrimitiveArgType zelmor_fit_types[34] = {
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP,
    INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP,
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP,
    INTSXP, REALSXP, INTSXP, REALSXP};

R_NativePrimitiveArgType donnshares_types[21] = {
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP,
    INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP};

R_NativePrimitiveArgType leave_one_out_types[19] = {
    REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, INTSXP,
    INTSXP, REALSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP};

R_NativePrimitiveArgType shares_dims_types[24] = {
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP,
    INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP,
    INTSXP, INTSXP, REALSXP};

R_NativePrimitiveArgType leave_one_out_dims_types[21] = {
    REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, INTSXP,
    INTSXP, REALSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, REALSXP};

R_NativePrimitiveArgType zelmor_set_threads_types[1] = {INTSXP};

R_NativePrimitiveArgType set_progress_types[7] = {STRSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP};

R_NativePrimitiveArgType set_quiet_types[1] = {INTSXP};

R_NativePrimitiveArgType discriminant_types[21] = {
    REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP,
    INTSXP, REALSXP, INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

const R_CMethodDef c_methods[] = {
    {"donnwrap", (DL_FUNC)&donnwrap, 20, donnwrap_types},
    {"ord", (DL_FUNC)&ord, 30, ord_types},
    {"zelmor_fit", (DL_FUNC)&zelmor_fit, 34, zelmor_fit_types},
    {"donnshares", (DL_FUNC)&donnshares, 21, donnshares_types},
    {"zelmor_leave_one_out", (DL_FUNC)&zelmor_leave_one_out, 19, leave_one_out_types},
    {"zelmor_shares_dims", (DL_FUNC)&zelmor_shares_dims, 24, shares_dims_types},
    {"zelmor_leave_one_out_dims", (DL_FUNC)&zelmor_leave_one_out_dims, 21, leave_one_out_dims_types},
    {"zelmor_set_threads", (DL_FUNC)&zelmor_set_threads, 1, zelmor_set_threads_types},
    {"zelmor_set_progress", (DL_FUNC)&zelmor_set_progress, 7, set_progress_types},
    {"zelmor_set_quiet", (DL_FUNC)&zelmor_set_quiet, 1, set_quiet_types},
    {"zelmor_discriminant", (DL_FUNC)&zelmor_discriminant, 21, discriminant_types},
    {"R_unload_zelmor", (DL_FUNC)&R_unload_zelmor, 0, nullptr},
    {nullptr, nullptr, 0, nullptr}
};

const R_CallMethodDef call_methods[] = {
    {"zelmor_last_fit", (DL_FUNC)&zelmor_last_fit, 0},
    {"zelmor_last_call", (DL_FUNC)&zelmor_last_call, 0},
    {nullptr, nullptr, 0}
};

}  // namespace

extern "C" void R_init_zelmor(DllInfo *dll)
{
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
