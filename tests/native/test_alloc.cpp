/*
 * Exercises the alloc_some_* family, which returns 0 or -1 and hands its block back through the
 * first argument, together with report_error_text and do_nothing. The failure tests first arm
 * rdouble::refuse_allocation, then call an allocator and compare the result, the printed text and,
 * for matrix pointers, error_text with the exact wording. The RTest fixture resets the double
 * around each test, so call counts and output start from nothing.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "r_double.h"
#include "support/alloc.h"

using AllocTest = RTest;

TEST_F(AllocTest, SuccessReturnsZeroAndABlock)
{
    double *d = nullptr;
    int *i = nullptr;
    char **p = nullptr;
    EXPECT_EQ(alloc_some_doubles(&d, 4), 0);
    EXPECT_EQ(alloc_some_ints(&i, 3), 0);
    EXPECT_EQ(alloc_some_char_ptrs(&p, 2), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(i, nullptr);
    ASSERT_NE(p, nullptr);
    d[3] = 1.0;
    i[2] = 7;
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(AllocTest, EmptyRequestIsNotAFailure)
{
    double *d = nullptr;
    // The double's R_alloc gives null for zero bytes, so null from R alone can't mean failure
    // here: the allocator has to return 0 and still set a non-null pointer.
    EXPECT_EQ(alloc_some_doubles(&d, 0), 0);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(AllocTest, FailedDoublesNameCountAndErrno)
{
    // Starting from a non-null value makes the null check below prove that the allocator cleared
    // the pointer itself.
    double *d = reinterpret_cast<double *>(&d);
    rdouble::refuse_allocation(0);
    errno = 12;
    EXPECT_EQ(alloc_some_doubles(&d, 5), -1);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(rdouble::output(), "Unable to alloc 5 doubles, error 12\n");
}

// Every other member prints its count only.
TEST_F(AllocTest, FailureMessagesOfTheFamily)
{
    struct Case { const char *expected; int (*call)(); };
    const Case cases[] = {
        {"Unable to alloc 3 floats\n", [] { float *p; return alloc_some_floats(&p, 3); }},
        {"Unable to alloc 3 longs\n", [] { int32_t *p; return alloc_some_longs(&p, 3); }},
        {"Unable to alloc 3 Slongs\n", [] { Slong *p; return alloc_some_Slongs(&p, 3); }},
        {"Unable to alloc 3 u_longs\n", [] { uint32_t *p; return alloc_some_u_longs(&p, 3); }},
        {"Unable to alloc 3 ints\n", [] { int *p; return alloc_some_ints(&p, 3); }},
        {"Unable to alloc 3 chars\n", [] { char *p; return alloc_some_chars(&p, 3); }},
        {"Unable to alloc 3 pointers-to-double\n", [] { double **p; return alloc_some_double_pointers(&p, 3); }},
        {"Unable to alloc 3 long ptrs\n", [] { int32_t **p; return alloc_some_long_ptrs(&p, 3); }},
        {"Unable to alloc 3 char_ptrs\n", [] { char **p; return alloc_some_char_ptrs(&p, 3); }},
    };
    for (const Case &c : cases) {
        // A refusal set this way hits a single call number, so it is armed again for each case.
        rdouble::refuse_allocation(0);
        EXPECT_EQ(c.call(), -1) << c.expected;
        EXPECT_EQ(rdouble::take_output(), c.expected);
    }
}

TEST_F(AllocTest, MatrixPointerFailureGoesThroughTheBuffer)
{
    Matrix **list = nullptr;
    std::strcpy(error_text, "old");
    rdouble::refuse_allocation(0);
    EXPECT_EQ(alloc_some_matrices(&list, 7), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_STREQ(error_text, "Unable to alloc 7 matrix pointers\n");
    EXPECT_EQ(rdouble::output(), "Unable to alloc 7 matrix pointers\n");
}

TEST_F(AllocTest, DoNothingAcceptsAnything)
{
    double *d;
    alloc_some_doubles(&d, 2);
    d[0] = 3.0;
    do_nothing(nullptr);
    do_nothing(d);
    EXPECT_EQ(d[0], 3.0);
}

TEST_F(AllocTest, ReportNeverOverrunsTheBuffer)
{
    // The 300 characters exceed the buffer; R's console must get the same cut text that error_text
    // holds, not the whole string.
    std::string long_text(300, 'x');
    report_error_text("%s", long_text.c_str());
    EXPECT_EQ(std::strlen(error_text), (size_t)ERROR_TEXT_SIZE - 1);
    EXPECT_EQ(rdouble::output(), std::string(ERROR_TEXT_SIZE - 1, 'x'));
}
