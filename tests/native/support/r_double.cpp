#include "r_double.h"

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>

#include <R.h>
#include <Rmath.h>
#include <R_ext/Random.h>
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>

// The library's state that every test starts from.
extern "C" int verbose;
extern "C" int console_quiet;
extern "C" int call_interrupted;
extern "C" double interrupt_check_seconds;

namespace {

std::vector<void *> blocks;
std::string printed;
std::string messages;
long calls = 0;
long refuse_at = -1;
bool refuse_after = false;

std::deque<double> scripted;
uint64_t lcg_state = 12345;
int get_calls = 0, put_calls = 0;
long draws = 0;

long interrupt_checks = 0;
long interrupt_at = -1;
long error_at = -1;
long preserved = 0;
int error_record;   // the R error condition a scripted check hands its handler

long fail_at = -1;
long throw_at = -1;
bool suspended_at_allocation = false;

// R_UnwindProtect calls under way, the innermost last.
std::vector<std::jmp_buf *> protect_frames;

[[noreturn]] void raise_r_error()
{
    if (protect_frames.empty()) {
        std::fprintf(stderr, "R error raised outside R_UnwindProtect: R would jump across the library's frames\n");
        std::abort();
    }
    std::jmp_buf *frame = protect_frames.back();
    protect_frames.pop_back();
    std::longjmp(*frame, 1);
}

int continuation_record;   // what R_MakeUnwindCont hands out

void append_formatted(std::string &to, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return;
    std::string text((size_t)length + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize((size_t)length);
    to += text;
}

}  // namespace

namespace rdouble {

void reset()
{
    for (void *b : blocks) std::free(b);
    blocks.clear();
    printed.clear();
    messages.clear();
    calls = 0;
    refuse_at = -1;
    refuse_after = false;
    scripted.clear();
    lcg_state = 12345;
    get_calls = put_calls = 0;
    draws = 0;
    interrupt_checks = 0;
    interrupt_at = -1;
    error_at = -1;
    fail_at = throw_at = -1;
    protect_frames.clear();
}

const std::string &output() { return printed; }
const std::string &message_output() { return messages; }

std::string take_output()
{
    std::string out;
    out.swap(printed);
    return out;
}

void refuse_allocation(long calls_from_now)
{
    refuse_at = calls_from_now < 0 ? -1 : calls + calls_from_now;
    refuse_after = false;
}

void refuse_all_from(long calls_from_now)
{
    refuse_allocation(calls_from_now);
    refuse_after = calls_from_now >= 0;
}

long allocation_calls() { return calls; }
bool interrupts_suspended() { return R_interrupts_suspended != FALSE; }
bool interrupts_suspended_at_last_allocation() { return suspended_at_allocation; }

void fail_allocation(long calls_from_now) { fail_at = calls_from_now < 0 ? -1 : calls + calls_from_now; }
void throw_at_allocation(long calls_from_now) { throw_at = calls_from_now < 0 ? -1 : calls + calls_from_now; }

void script_uniforms(const std::vector<double> &values) { scripted.assign(values.begin(), values.end()); }
int get_rng_state_calls() { return get_calls; }
int put_rng_state_calls() { return put_calls; }
long uniform_draws() { return draws; }

void interrupt_at_check(long checks_from_now) { interrupt_at = checks_from_now < 0 ? -1 : interrupt_checks + checks_from_now; }
long interrupt_check_calls() { return interrupt_checks; }
void error_at_check(long checks_from_now) { error_at = checks_from_now < 0 ? -1 : interrupt_checks + checks_from_now; }
const void *error_condition() { return &error_record; }
long preserved_objects() { return preserved; }

void reset_library()
{
    verbose = 0;
    console_quiet = 0;
    call_interrupted = 0;
    interrupt_check_seconds = 0;
}

}  // namespace rdouble

extern "C" {

SEXP R_NilValue = nullptr;
Rboolean R_interrupts_suspended = FALSE;
int R_interrupts_pending = 0;

// Like R's: a request for no bytes gives null; the memory lives until reset().
char *R_alloc(size_t nelem, int eltsize)
{
    long this_call = calls++;
    suspended_at_allocation = R_interrupts_suspended != FALSE;
    if (this_call == fail_at) raise_r_error();
    if (this_call == throw_at) throw std::bad_alloc();
    if (refuse_at >= 0 && (this_call == refuse_at || (refuse_after && this_call > refuse_at)))
        return nullptr;
    size_t bytes = nelem * (size_t)eltsize;
    if (bytes == 0) return nullptr;
    void *block = std::malloc(bytes);
    if (block != nullptr) blocks.push_back(block);
    return static_cast<char *>(block);
}

// The library prints through Rprintf of its own, which hands R the text here.
void Rvprintf(const char *format, va_list args) { append_formatted(printed, format, args); }

void REprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    append_formatted(messages, format, args);
    va_end(args);
}

void GetRNGstate(void) { get_calls++; }
void PutRNGstate(void) { put_calls++; }

double unif_rand(void)
{
    draws++;
    if (!scripted.empty()) {
        double v = scripted.front();
        scripted.pop_front();
        return v;
    }
    lcg_state = lcg_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(lcg_state >> 11) / 9007199254740992.0;   // [0, 1)
}

double R_unif_index(double dn)
{
    if (dn <= 0) return 0.0;
    return std::floor(dn * unif_rand());
}

void R_CheckUserInterrupt(void) {}

SEXP Rf_protect(SEXP s) { return s; }
void Rf_unprotect(int) {}
void R_PreserveObject(SEXP) { preserved++; }
void R_ReleaseObject(SEXP) { preserved--; }
SEXP R_MakeUnwindCont(void) { return reinterpret_cast<SEXP>(&continuation_record); }

// As R's: fun's value, or after an R error inside it cleanfun(cleandata,
// TRUE) and then the jump goes on.
SEXP R_UnwindProtect(SEXP (*fun)(void *), void *data, void (*cleanfun)(void *, Rboolean), void *cleandata,
                     SEXP cont)
{
    std::jmp_buf frame;
    protect_frames.push_back(&frame);
    if (setjmp(frame) != 0) {
        cleanfun(cleandata, TRUE);
        R_ContinueUnwind(cont);
    }
    SEXP result;
    try {
        result = fun(data);
    } catch (...) {
        protect_frames.pop_back();
        throw;
    }
    protect_frames.pop_back();
    cleanfun(cleandata, FALSE);
    return result;
}

void R_ContinueUnwind(SEXP) { throw rdouble::RError{}; }

// R's runs fun in a context of its own and gives FALSE when it was left by a
// jump (an interrupt); here the scripted check is that jump.
Rboolean R_ToplevelExec(void (*fun)(void *), void *data)
{
    if (interrupt_checks++ == interrupt_at) return FALSE;
    fun(data);
    return TRUE;
}

// R's evaluates body(bdata) under tryCatch(error = ); here the scripted
// check (the one R_ToplevelExec counted last) is an R error.
SEXP R_tryCatchError(SEXP (*body)(void *), void *bdata, SEXP (*handler)(SEXP, void *), void *hdata)
{
    if (interrupt_checks - 1 == error_at) return handler(reinterpret_cast<SEXP>(&error_record), hdata);
    return body(bdata);
}

// LAPACK reports an illegal argument through xerbla.  R's own turns it into
// an R error; the reference one stops the process with status 0, which a
// test runner would count as a pass.  Here it kills the test loudly.
void xerbla_(const char *name, const int *info, size_t name_length)
{
    std::fprintf(stderr, "LAPACK routine %.*s gave error code %d\n", (int)name_length, name, *info);
    std::abort();
}

}  // extern "C"
