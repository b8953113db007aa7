// Registers the .C entry points with R.  Each entry point unpacks its
// pointer arguments and hands them to the subsystems.  The argument types
// are registered too, so R refuses a call whose vectors have the wrong type
// before any of them reaches the library (R cannot register "any type", so
// donnwrap's unread ninth argument is an integer).
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "classify/discriminant_entry.h"
#include "classify/predict_entry.h"

namespace {

R_NativePrimitiveArgType donnwrap_types[20] = {
    REALSXP, INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP,
    INTSXP, REALSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP, INTSXP};

R_NativePrimitiveArgType discriminant_types[15] = {
    REALSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, REALSXP, INTSXP, INTSXP, INTSXP,
    INTSXP, REALSXP, INTSXP, REALSXP, INTSXP};

const R_CMethodDef c_methods[] = {
    {"donnwrap", (DL_FUNC)&donnwrap, 20, donnwrap_types},
    {"zelmor_discriminant", (DL_FUNC)&zelmor_discriminant, 15, discriminant_types},
    {nullptr, nullptr, 0, nullptr}
};

}  // namespace

extern "C" void R_init_zelmor(DllInfo *dll)
{
    R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
