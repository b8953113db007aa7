// Registers the .C entry points with R.  Each entry point unpacks its
// pointer arguments and hands them to the subsystems.
#include <R.h>
#include <R_ext/Rdynload.h>

static const R_CMethodDef c_methods[] = {
    {nullptr, nullptr, 0}
};

extern "C" void R_init_zelmor(DllInfo *dll)
{
    R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
