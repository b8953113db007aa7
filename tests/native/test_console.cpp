/*
 * Checks the layer between the library's own Rprintf and R's console: what reaches Rvprintf, what
 * the quiet switch holds back, and what console_last_line() remembers. Text is printed directly,
 * through report_error_text or by a whole fit, and is then looked for both in the double's record
 * and in the remembered line. The remembered line belongs to one call, and console_begin_call()
 * clears it.
 */
#include <string>
#include <vector>

#include <R.h>

#include "fit_call.h"
#include "r_double.h"
#include "support/alloc.h"
#include "support/console.h"

namespace {

// FitTest: one of the tests runs a fit.
using ConsoleTest = FitTest;

int set_quiet(int quiet)
{
    // The call swaps: it reads the new setting through the pointer and writes the previous one
    // back, so set_quiet(1) on a printing console returns 0 and the next set_quiet(0) returns 1.
    zelmor_set_quiet(&quiet);
    return quiet;
}

TEST_F(ConsoleTest, QuietHoldsBackEveryLineAndKeepsTheLast)
{
    Rprintf("printed %d\n", 1);
    EXPECT_EQ(rdouble::take_output(), "printed 1\n");
    EXPECT_STREQ(console_last_line(), "printed 1");

    EXPECT_EQ(set_quiet(1), 0);
    Rprintf("held back %s\n", "too");
    EXPECT_STREQ(console_last_line(), "held back too");
    // Quiet stops only the printing; error_text and the last line are still filled, so the message
    // can be read afterwards.
    report_error_text("Sweep too small at column %li\n", 3L);
    EXPECT_STREQ(error_text, "Sweep too small at column 3\n");
    EXPECT_STREQ(console_last_line(), "Sweep too small at column 3");
    EXPECT_EQ(rdouble::output(), "");

    EXPECT_EQ(set_quiet(0), 1);
    Rprintf("again\n");
    EXPECT_EQ(rdouble::output(), "again\n");
}

TEST_F(ConsoleTest, LastLineOfTheCall)
{
    const std::string long_line(300, 'x');
    struct Case {
        const char *what;
        std::vector<std::string> printed;
        std::string last;
    } cases[] = {
        {"nothing", {}, ""},
        {"a line in pieces", {"part one, ", "part two\n", ""}, "part one, part two"},
        {"blank lines do not count", {"line\n", "\n", "  \t\n"}, "line"},
        {"a line not ended yet", {"done\n", "open"}, "open"},
        {"two lines in one piece", {"first\nsecond\n"}, "second"},
        {"cut to the buffer", {long_line + "\n"}, long_line.substr(0, 255)},
    };
    for (const Case &c : cases) {
        console_begin_call();
        for (const std::string &piece : c.printed) Rprintf("%s", piece.c_str());
        EXPECT_EQ(console_last_line(), c.last) << c.what;
    }
    // The last case leaves 255 characters behind, so an empty line here shows that a new call
    // forgets them.
    console_begin_call();
    EXPECT_STREQ(console_last_line(), "");
}

TEST_F(ConsoleTest, TextLongerThanTheBufferReachesRWhole)
{
    const std::string text(3000, 'y');
    Rprintf("%s|%d\n", text.c_str(), 42);
    EXPECT_EQ(rdouble::output(), text + "|42\n");
}

// The discriminant route prints lines of its own at every level: a quiet
// console keeps all of them back, and the fit is the same.
TEST_F(ConsoleTest, QuietFitPrintsNothingAndFitsTheSame)
{
    FitCall loud = signal_and_noise(30);
    loud.classification = 2;
    loud.k_list = {1};
    ASSERT_EQ(loud.run(), 0);
    EXPECT_NE(rdouble::take_output().find("About to call dsyev! This is exciting!\n"), std::string::npos);

    set_quiet(1);
    FitCall quiet = signal_and_noise(30);
    quiet.classification = 2;
    quiet.k_list = {1};
    ASSERT_EQ(quiet.run(), 0);
    set_quiet(0);
    EXPECT_EQ(rdouble::output(), "");
    // rfind with position 0 can match only at the start, which makes this a prefix test on the
    // line remembered while nothing was printed.
    EXPECT_EQ(std::string(console_last_line()).rfind("D nns 0, dims ", 0), 0u) << console_last_line();
    EXPECT_EQ(quiet.predictions, loud.predictions);
    EXPECT_EQ(quiet.misclass, loud.misclass);
    EXPECT_EQ(quiet.C, loud.C);
}

}  // namespace
