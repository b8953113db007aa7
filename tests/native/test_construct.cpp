/*
 * Builds matrix records of the double, long and char kinds and checks their sizes, element
 * positions, names and failure messages. A constructor asks R_alloc for the record first and for
 * the array after it, so the number given to refuse_allocation picks the step that fails. Storage
 * kind decides how many elements an array has and how (i, j) maps to a position. The closing test
 * covers clearing, freeing and plain error output on an existing matrix.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "matrix/matrix.h"
#include "r_double.h"

using ConstructTest = RTest;

TEST_F(ConstructTest, ZeroedArraysFollowTheStorageKind)
{
    Matrix *upper = make_matrix(3, 3, "Upper", STORAGE_UPPER, ALLOC_ZERO);
    Matrix *regular = make_matrix(3, 3, "Regular", STORAGE_REGULAR, ALLOC_ZERO);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(regular, nullptr);
    // A packed triangle of order n has n(n+1)/2 elements, 3 * 4 / 2 = 6 here, against 3 * 3 = 9
    // for regular storage; the loops below must stop at those counts.
    EXPECT_EQ(element_count(upper), 6u);
    EXPECT_EQ(element_count(regular), 9u);
    for (int k = 0; k < 6; k++) EXPECT_EQ(upper->data[k], 0.0);
    for (int k = 0; k < 9; k++) EXPECT_EQ(regular->data[k], 0.0);
    EXPECT_EQ(upper->column_mask, nullptr);
    EXPECT_STREQ(upper->name, "Upper");
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(ConstructTest, RecordWithoutData)
{
    Matrix *M = make_matrix(0, 0, "Empty", STORAGE_REGULAR, ALLOC_NONE);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->nrow, 0u);
    EXPECT_EQ(M->ncol, 0u);
    EXPECT_EQ(M->data, nullptr);
    EXPECT_EQ(M->column_mask, nullptr);
    EXPECT_EQ(rdouble::output(), "");
}

// The packed layouts: position of (i, j) for the three packed kinds, n = 3.
TEST_F(ConstructTest, PackedAddressing)
{
    Matrix *M = make_matrix(3, 3, "P", STORAGE_UPPER, ALLOC_DATA);
    // Each value is its position plus 1, so an expected entry names the slot read. For upper
    // storage (i, j) sits at j(j+1)/2 + i: (1, 2) is at 3 + 1 = 4 and reads 5. Lower storage swaps
    // the roles: (2, 1) is also at 4. The symmetric kind reaches that slot from both sides, while
    // the triangular kinds give 0 on the empty side.
    for (int k = 0; k < 6; k++) M->data[k] = k + 1;
    const double upper[3][3] = {{1, 2, 4}, {0, 3, 5}, {0, 0, 6}};
    const double lower[3][3] = {{1, 0, 0}, {2, 3, 0}, {4, 5, 6}};
    const double symmetric[3][3] = {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}};
    struct Case { int storage; const double (*expected)[3]; };
    for (Case c : {Case{STORAGE_UPPER, upper}, Case{STORAGE_LOWER, lower}, Case{STORAGE_SYMMETRIC, symmetric}}) {
        // Changing the kind on the same record is enough, since the three packed kinds share one
        // array of six elements and differ only in how it is addressed.
        M->storage = c.storage;
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++)
                EXPECT_EQ(matrix_element(M, i, j), c.expected[i][j]) << c.storage << " " << i << "," << j;
    }
}

TEST_F(ConstructTest, RegularAddressing)
{
    Matrix *M = make_matrix(2, 5, "R", STORAGE_REGULAR, ALLOC_DATA);
    for (int k = 0; k < 10; k++) M->data[k] = k * 10;
    // Regular storage runs row by row: (1, 3) in five columns is position 1 * 5 + 3 = 8, which
    // holds 80. gimme returns the value and g2 the position.
    EXPECT_EQ(gimme(M, 1, 3), 80.0);
    EXPECT_EQ(g2(M, 1, 3), 8);
}

TEST_F(ConstructTest, NamesAreCutAt39Characters)
{
    const std::string name39(39, 'a');
    Matrix *M = make_matrix(1, 1, name39.c_str(), STORAGE_REGULAR, ALLOC_NONE);
    EXPECT_EQ(std::string(M->name), name39);
    // The terminator takes the fortieth character, so 39 is the longest name kept whole.
    EXPECT_EQ(M->name[39], '\0');

    const std::string name200 = std::string(200, 'b');
    M = make_matrix(1, 1, name200.c_str(), STORAGE_REGULAR, ALLOC_NONE);
    EXPECT_EQ(std::string(M->name), std::string(39, 'b'));

    // A long name in a failure message is cut too, and the buffer never overflows.
    errno = 0;
    // Call 0 is the record and call 1 the array, so the record and its cut name exist by the time
    // the failure is reported.
    rdouble::refuse_allocation(1);
    EXPECT_EQ(make_matrix(4, 4, name200.c_str(), STORAGE_REGULAR, ALLOC_DATA), nullptr);
    EXPECT_EQ(rdouble::output(), "Unable to alloc 16 doubles, error 0\n"
                                 "Allocation for 16 doubles failed on " + std::string(39, 'b') + "\n");
}

TEST_F(ConstructTest, LongMatrices)
{
    Matrix *packed = make_long_matrix(4, 4, "L", 1, ALLOC_ZERO);
    Matrix *full = make_long_matrix(4, 4, "L", 0, ALLOC_ZERO);
    EXPECT_EQ(packed->storage, STORAGE_LONG);
    // The fourth argument chooses packing: 1 gives 4 * 5 / 2 = 10 entries, 0 gives the full 16.
    // The record is marked STORAGE_LONG in the packed case too.
    for (int k = 0; k < 10; k++) EXPECT_EQ(long_entries(packed)[k], 0);
    for (int k = 0; k < 16; k++) EXPECT_EQ(long_entries(full)[k], 0);
}

TEST_F(ConstructTest, CharMatrices)
{
    Matrix *none = make_char_matrix(2, 3, "Words", STORAGE_CHAR, 0, 8);
    EXPECT_EQ(none->data, nullptr);
    EXPECT_EQ(none->char_width, 8);

    Matrix *M = make_char_matrix(2, 3, "Words", STORAGE_CHAR, 1, 8);
    ASSERT_NE(M->data, nullptr);
    // Eight characters and the terminator need nine bytes, so every word must have room for one
    // more than char_width.
    for (int k = 0; k < 6; k++) std::strcpy(char_entries(M)[k], "12345678");
    EXPECT_STREQ(char_entries(M)[5], "12345678");
}

// Record refused: one line; array refused: the allocator's line, then the constructor's.
TEST_F(ConstructTest, FailureMessages)
{
    struct Case { long refuse; Matrix *(*make)(); const char *expected; };
    errno = 0;
    // The first number is the R_alloc call refused, counted from 0. For a char matrix, call 0 is
    // the record, call 1 the pointer array and the calls after it one word each, so refusing call
    // 4 fails the third word, reported as (2). Width 5 asks for 6 chars because of the terminator.
    const Case cases[] = {
        {0, [] { return make_matrix(2, 2, "Body", 0, 1); }, "Alloc. for matrix body failed on Body\n"},
        {1, [] { return make_matrix(3, 3, "Upper", STORAGE_UPPER, 1); },
         "Unable to alloc 6 doubles, error 0\nAllocation for 6 doubles failed on Upper\n"},
        {0, [] { return make_long_matrix(2, 2, "Ints", 0, 1); }, "Alloc. for matrix body failed on Ints\n"},
        {1, [] { return make_long_matrix(2, 2, "Ints", 0, 1); },
         "Unable to alloc 4 longs\nAllocation for 4 longs failed on Ints\n"},
        {0, [] { return make_char_matrix(2, 2, "Chars", STORAGE_CHAR, 1, 5); },
         "Allocation for char matrix body failed on Chars\n"},
        {1, [] { return make_char_matrix(2, 2, "Chars", STORAGE_CHAR, 1, 5); },
         "Unable to alloc 4 char_ptrs\nAllocation for 4 pointers failed on Chars\n"},
        {4, [] { return make_char_matrix(2, 2, "Chars", STORAGE_CHAR, 1, 5); },
         "Unable to alloc 6 chars\nAlloc. for 5 chars failed on Chars (2)\n"},
    };
    for (const Case &c : cases) {
        // The message for doubles prints errno, so a value left by an earlier case would change
        // the expected text.
        errno = 0;
        rdouble::refuse_allocation(c.refuse);
        EXPECT_EQ(c.make(), nullptr) << c.expected;
        EXPECT_EQ(rdouble::take_output(), c.expected);
    }
}

TEST_F(ConstructTest, ClearFreeAndError)
{
    Matrix *M = make_matrix(2, 2, "M", STORAGE_REGULAR, ALLOC_DATA);
    for (int k = 0; k < 4; k++) M->data[k] = 5.0;
    EXPECT_EQ(zero_matrix(M), 1);
    for (int k = 0; k < 4; k++) EXPECT_EQ(M->data[k], 0.0);
    M->data[1] = 2.0;
    // Freeing leaves the record and its values readable: blocks from R_alloc live until reset(),
    // and free_matrix does not release them early.
    EXPECT_EQ(free_matrix(M), 0);
    EXPECT_EQ(M->nrow, 2u);
    EXPECT_EQ(M->data[1], 2.0);
    // The text is printed without formatting, so %d comes out as it stands and no argument is read
    // for it.
    EXPECT_EQ(matrix_error("as is %d\n"), 0);
    EXPECT_EQ(rdouble::output(), "as is %d\n");
}
