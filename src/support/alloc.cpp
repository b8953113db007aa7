/*
 * Every typed allocator goes through obtain, which either hands out a shared placeholder for an
 * empty request or asks transient_block for memory from R. The wrappers differ in element type and
 * in the line they print on failure. The one for matrix pointers reports through
 * report_error_text, so its message also stays in error_text.
 */
#include "support/alloc.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include <R.h>

#include "support/r_call.h"

char error_text[ERROR_TEXT_SIZE];
unsigned int r_call_serial = 0;

// Text beyond 127 characters is cut. Printing through "%s" keeps percent signs in the finished
// text from being read as conversions.
void report_error_text(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(error_text, sizeof error_text, format, args);
    va_end(args);
    Rprintf("%s", error_text);
}

// Inside a guarded call, a request R cannot serve leaves here as the RUnwind exception, so callers
// see no return value in that case.
void *transient_block(size_t count, size_t size)
{
    void *block = nullptr;
    call_r([&] { block = R_alloc(count, (int)size); });
    return block;
}

namespace {

// R's allocator answers a request for nothing with null; an empty request
// gets a valid (never dereferenced) block instead, so empty matrices and
// zero-row sets are not reported as allocation failures.
alignas(std::max_align_t) char empty_block[1];

// The pointer is written either way.
template <typename T>
bool obtain(T **out, uint32_t count)
{
    // All empty requests share one address, so pointers to two empty arrays may compare equal. Its
    // maximal alignment makes the cast valid for each element type.
    void *block = count == 0 ? static_cast<void *>(empty_block) : transient_block(count, sizeof(T));
    *out = static_cast<T *>(block);
    return *out != nullptr;
}

}  // namespace

int alloc_some_doubles(double **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu doubles, error %i\n", (unsigned long)count, errno);
    return -1;
}

int alloc_some_floats(float **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu floats\n", (unsigned long)count);
    return -1;
}

int alloc_some_longs(int32_t **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu longs\n", (unsigned long)count);
    return -1;
}

// Slong is int32_t, so this differs from alloc_some_longs only in its message.
int alloc_some_Slongs(Slong **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu Slongs\n", (unsigned long)count);
    return -1;
}

int alloc_some_u_longs(uint32_t **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu u_longs\n", (unsigned long)count);
    return -1;
}

int alloc_some_ints(int **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu ints\n", (unsigned long)count);
    return -1;
}

int alloc_some_chars(char **out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu chars\n", (unsigned long)count);
    return -1;
}

int alloc_some_double_pointers(double ***out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu pointers-to-double\n", (unsigned long)count);
    return -1;
}

int alloc_some_long_ptrs(int32_t ***out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %li long ptrs\n", (long)count);
    return -1;
}

int alloc_some_char_ptrs(char ***out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    Rprintf("Unable to alloc %lu char_ptrs\n", (unsigned long)count);
    return -1;
}

// Allocates the pointer slots alone. R_alloc does not clear memory, so each slot must be set
// before it is read.
int alloc_some_matrices(Matrix ***out, uint32_t count)
{
    if (obtain(out, count)) return 0;
    report_error_text("Unable to alloc %lu matrix pointers\n", (unsigned long)count);
    return -1;
}

// Leaves the block untouched, since memory from R_alloc belongs to R and must not be passed to
// free.
void do_nothing(void *) {}
