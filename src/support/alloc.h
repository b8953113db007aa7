// Typed allocation from R's transient allocator, the shared message buffer,
// and the one place where a release would go.
//
// Every allocator takes the address of the pointer to fill and an element
// count, stores the block (or null) through it, and returns 0 on success or
// -1 after printing one line on failure.  Nothing is ever freed: R reclaims
// the memory when the call from R returns.
#ifndef ZELMOR_SUPPORT_ALLOC_H
#define ZELMOR_SUPPORT_ALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t Slong;   // the library's "long": 32 bits, like R's integers
typedef struct Matrix Matrix;

#define ERROR_TEXT_SIZE 128
extern char error_text[ERROR_TEXT_SIZE];

int alloc_some_doubles(double **out, uint32_t count);
int alloc_some_floats(float **out, uint32_t count);
int alloc_some_longs(int32_t **out, uint32_t count);
int alloc_some_Slongs(Slong **out, uint32_t count);
int alloc_some_u_longs(uint32_t **out, uint32_t count);
int alloc_some_ints(int **out, uint32_t count);
int alloc_some_chars(char **out, uint32_t count);
int alloc_some_double_pointers(double ***out, uint32_t count);
int alloc_some_long_ptrs(int32_t ***out, uint32_t count);
int alloc_some_char_ptrs(char ***out, uint32_t count);
int alloc_some_matrices(Matrix ***out, uint32_t count);

void do_nothing(void *block);

// Identity of the current call from R.  Every entry point R calls advances it
// on entry; state kept between calls recognises by it work memory that came
// from an earlier call (which R has reclaimed) and makes it again.
extern unsigned int r_call_serial;

#ifdef __cplusplus
}

#include <cstddef>

// Formats into error_text (never past its end) and prints the buffer verbatim.
void report_error_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

// R_alloc(count, size) through call_r: the one way the library asks R for
// memory.  R meets a request it cannot serve with an error, which call_r
// carries past the library's frames.
void *transient_block(size_t count, size_t size);
#endif

#endif
