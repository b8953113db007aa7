// The core's console.  Everything the library prints goes through Rprintf,
// and console.cpp defines the library's own Rprintf (hidden, so that it
// stands in for R's in this library's calls and nowhere else): it keeps the
// last line printed for the R layer and, unless the console is quiet, hands
// the text to R's console.  The R layer sets the console quiet around its
// calls, since some of the core's lines print at every verbose level; a
// caller that never sets it gets every line, as printed.
#ifndef ZELMOR_SUPPORT_CONSOLE_H
#define ZELMOR_SUPPORT_CONSOLE_H

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero: nothing reaches R's console.  0 when the library is loaded.
extern int console_quiet;

// .C entry point: *quiet non-zero makes the console quiet, 0 lets lines
// through; *quiet receives the setting it replaced.
void zelmor_set_quiet(int *quiet);

#ifdef __cplusplus
}

// The last line that the current call from R printed (or would have printed
// while quiet), without its newline and cut to fit the console's buffer;
// blank lines do not count.  "" before the call printed any.
const char *console_last_line();

// Forgets it: a call from R begins.
void console_begin_call();
#endif

#endif
