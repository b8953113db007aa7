#include "support/console.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <R.h>
#include <R_ext/Print.h>
#include <R_ext/Visibility.h>

#include "support/r_call.h"

int console_quiet = 0;

namespace {

// Lines are kept for a message, so a few hundred characters of each will do.
constexpr size_t kept_size = 256;
char last_line[kept_size] = "";   // the last complete line that was not blank
char open_line[kept_size] = "";   // the line printed so far that has no newline yet
size_t open_length = 0;

bool blank(const char *text)
{
    for (; *text != '\0'; text++)
        if (!std::isspace((unsigned char)*text)) return false;
    return true;
}

void keep(const char *text)
{
    for (; *text != '\0'; text++) {
        if (*text != '\n') {
            if (open_length < kept_size - 1) open_line[open_length++] = *text;
            continue;
        }
        open_line[open_length] = '\0';
        if (!blank(open_line)) std::memcpy(last_line, open_line, open_length + 1);
        open_length = 0;
    }
    open_line[open_length] = '\0';
}

__attribute__((format(printf, 1, 2))) void to_r_console(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Rvprintf(format, args);
    va_end(args);
}

}  // namespace

const char *console_last_line() { return blank(open_line) ? last_line : open_line; }

void console_begin_call()
{
    last_line[0] = open_line[0] = '\0';
    open_length = 0;
}

void zelmor_set_quiet(int *quiet)
{
    const int was = console_quiet;
    console_quiet = *quiet != 0;
    *quiet = was;
}

// The library's Rprintf (see console.h).  R's console takes the text
// through Rvprintf, by call_r: R may jump out of it (it checks for an
// interrupt now and then).
extern "C" attribute_hidden __attribute__((format(printf, 1, 2))) void Rprintf(const char *format, ...)
{
    require_r_thread();
    char text[1024];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    keep(text);
    if (console_quiet) return;
    if ((size_t)length < sizeof text) {
        call_r([&] { to_r_console("%s", text); });
        return;
    }
    // Too long for the buffer: R formats it again, whole.
    va_start(args, format);
    try {
        call_r([&] { Rvprintf(format, args); });
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}
