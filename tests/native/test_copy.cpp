/*
 * Checks whole copies, duplicates, portions, transposes, conversion to and from column-major
 * arrays, and the extraction of single rows, columns and diagonals. Most tests fill a small source
 * with distinct values, run one operation and compare the destination's raw array, so a misplaced
 * element shows by its value. The refusal tests also fix the return code, the exact message and
 * the order of the checks, and confirm that the destination was not changed. Success is 0 for some
 * functions and 1 for others, so callers can't test them alike.
 */
#include <cerrno>
#include <string>
#include <vector>

#include "matrix/copy.h"
#include "matrix_values.h"
#include "r_double.h"

using CopyTest = RTest;

TEST_F(CopyTest, CopyWholeMatrices)
{
    Matrix *source = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    Matrix *destination = make_matrix(2, 3, "D", STORAGE_REGULAR, ALLOC_ZERO);
    EXPECT_EQ(matrix_copy(destination, source), 0);
    EXPECT_EQ(contents(destination, 6), contents(source, 6));

    Matrix *upper = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    Matrix *target = make_matrix(3, 3, "T", STORAGE_REGULAR, ALLOC_ZERO);
    EXPECT_EQ(matrix_copy(target, upper), 0);
    // The copy is of the raw array, and the destination takes over the source's kind. The six
    // packed elements fill the front of the nine-element array; the last three keep the zeros they
    // were made with.
    EXPECT_EQ(target->storage, STORAGE_UPPER);
    EXPECT_EQ(contents(target, 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
    EXPECT_EQ(rdouble::output(), "");
}

// Refusals in the order they are checked; the destination stays as it was.
TEST_F(CopyTest, CopyRefusals)
{
    Matrix *regular = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    Matrix *symmetric = filled(3, 3, STORAGE_SYMMETRIC, {1, 2, 3, 4, 5, 6});
    Matrix *wrong_shape = filled(3, 2, STORAGE_REGULAR, {9, 9, 9, 9, 9, 9});
    Matrix *no_data = make_matrix(2, 3, "N", STORAGE_REGULAR, ALLOC_NONE);
    struct Case { Matrix *destination; Matrix *source; int code; const char *message; };
    // The source's kind is checked first, which is why a symmetric source gives -6 even with a
    // null or wrongly shaped destination. A missing destination or missing data comes next with
    // -5, and the sizes come last with -2.
    const Case cases[] = {
        {wrong_shape, symmetric, -6, "Can't copy from a symmetric matrix (yet).\n"},
        {nullptr, symmetric, -6, "Can't copy from a symmetric matrix (yet).\n"},
        {nullptr, regular, -5, "Can't copy to null matrix or one with no data\n"},
        {no_data, regular, -5, "Can't copy to null matrix or one with no data\n"},
        {wrong_shape, regular, -2, "Can't copy matrices of different sizes\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matrix_copy(c.destination, c.source), c.code) << c.message;
        EXPECT_EQ(rdouble::take_output(), c.message);
    }
    // wrong_shape was the destination of two refused copies, so its nines and its kind show that a
    // refusal comes before any write.
    EXPECT_EQ(contents(wrong_shape, 6), std::vector<double>(6, 9.0));
    EXPECT_EQ(wrong_shape->storage, STORAGE_REGULAR);
}

TEST_F(CopyTest, Duplicate)
{
    Matrix *source = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    // An empty record is enough for a destination: matrix_duplicate sets the sizes and allocates
    // the array itself.
    Matrix *copy = make_matrix(0, 0, "Copy", STORAGE_REGULAR, ALLOC_NONE);
    EXPECT_EQ(matrix_duplicate(copy, source), 0);
    EXPECT_EQ(copy->nrow, 2u);
    EXPECT_EQ(contents(copy, 4), contents(source, 4));

    // A record first marked packed still takes a regular source whole.
    Matrix *marked = make_matrix(0, 0, "Marked", STORAGE_UPPER, ALLOC_NONE);
    // The kind has to come from the source before the elements are counted: 2 x 2 packed would
    // give 3 elements and lose the fourth value.
    EXPECT_EQ(matrix_duplicate(marked, source), 0);
    EXPECT_EQ(marked->storage, STORAGE_REGULAR);
    EXPECT_EQ(contents(marked, 4), contents(source, 4));

    Matrix *failed = make_matrix(0, 0, "Failed", STORAGE_REGULAR, ALLOC_NONE);
    // The record already exists, so the next allocation is the duplicate's array.
    rdouble::refuse_allocation(0);
    errno = 0;
    EXPECT_EQ(matrix_duplicate(failed, source), -5);
    EXPECT_EQ(failed->nrow, 2u);   // sizes are set before the array is asked for
    EXPECT_EQ(failed->data, nullptr);
    EXPECT_EQ(rdouble::output(), "Unable to alloc 4 doubles, error 0\nCan't allocate for duplication");
}

TEST_F(CopyTest, Portion)
{
    Matrix *source = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    Matrix *destination = filled(3, 3, STORAGE_REGULAR, std::vector<double>(9, 7.0));
    // A count of 0 with a null list stands for all rows or columns in their own order. The 2 x 2
    // source lands in the top left corner, and the rest of the destination becomes 0, so none of
    // the sevens survive.
    EXPECT_EQ(matrix_copy_portion(destination, source, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(contents(destination, 9), (std::vector<double>{1, 2, 0, 3, 4, 0, 0, 0, 0}));

    Matrix *wide = filled(3, 4, STORAGE_REGULAR, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    Matrix *part = make_matrix(2, 2, "Part", STORAGE_REGULAR, ALLOC_DATA);
    int rows[] = {2, 0};
    int cols[] = {3, 1};
    // Entry (i, j) of the part comes from source row rows[i] and column cols[j], so the lists
    // choose and reorder at once. Here (0, 0) is row 2, column 3, which is 23, and (1, 0) is row
    // 0, column 3, which is 3.
    EXPECT_EQ(matrix_copy_portion(part, wide, 2, rows, 2, cols), 1);
    EXPECT_EQ(contents(part, 4), (std::vector<double>{23, 21, 3, 1}));

    Matrix *symmetric = filled(2, 2, STORAGE_SYMMETRIC, {1, 2, 3});
    EXPECT_EQ(matrix_copy_portion(part, symmetric, 0, nullptr, 0, nullptr), -6);
    EXPECT_EQ(rdouble::take_output(), "Can't copy portion from symmetric matrix\n");
    EXPECT_EQ(matrix_copy_portion(nullptr, source, 0, nullptr, 0, nullptr), -5);
    EXPECT_EQ(rdouble::take_output(), "Can't copy portion to null matrix or one with no data\n");
    // The symmetric source was refused before the destination was cleared, so the earlier portion
    // is still in place.
    EXPECT_EQ(contents(part, 4), (std::vector<double>{23, 21, 3, 1}));
}

TEST_F(CopyTest, Transpose)
{
    Matrix *source = filled(2, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6});
    Matrix *destination = make_matrix(3, 2, "T", STORAGE_REGULAR, ALLOC_ZERO);
    // Success is 1 here, where matrix_copy gives 0. Source (0, 1), which is 2, moves to (1, 0),
    // position 1 * 2 + 0 = 2 in the two-column destination.
    EXPECT_EQ(matrix_copy_transpose(destination, source), 1);
    EXPECT_EQ(contents(destination, 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    Matrix *no_data = make_matrix(3, 2, "N", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *symmetric = filled(3, 3, STORAGE_SYMMETRIC, {1, 2, 3, 4, 5, 6});
    Matrix *upper = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    Matrix *square = make_matrix(3, 3, "S", STORAGE_REGULAR, ALLOC_ZERO);
    struct Case { Matrix *destination; Matrix *source; int code; const char *message; };
    // Source and destination are checked for data first, then the source's kind, then the sizes.
    // Code -6 covers three different refusals, so only the message tells them apart. The last case
    // fails because a 2 x 3 source needs a 3 x 2 destination, not 3 x 3.
    const Case cases[] = {
        {destination, nullptr, -11, "Can't transpose null matrix or one with no data\n"},
        {destination, no_data, -11, "Can't transpose null matrix or one with no data\n"},
        {no_data, source, -11, "Can't transpose to a null matrix or one with no data\n"},
        {square, symmetric, -6, "Can't copy from a symmetric matrix (yet).\n"},
        {square, upper, -6, "Can't copy/transpose matrix w/o regular storage\n"},
        {square, source, -6, "Can't copy/transpose: sizes don't agree\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matrix_copy_transpose(c.destination, c.source), c.code) << c.message;
        EXPECT_EQ(rdouble::take_output(), c.message);
    }
    EXPECT_EQ(contents(square, 9), std::vector<double>(9, 0.0));
}

TEST_F(CopyTest, ColumnMajorArraysRoundTrip)
{
    double column_major[] = {1, 4, 2, 5, 3, 6};   // R's matrix(1:6, 2, byrow = TRUE)
    Matrix *M = make_matrix(2, 3, "M", STORAGE_REGULAR, ALLOC_DATA);
    // Column-major (0, 1) is at position 1 * 2 + 0 = 2 and moves to row-major position 0 * 3 + 1 =
    // 1. Undoing it must give the same six numbers in the same order.
    EXPECT_EQ(transpose_S_matrix(M, column_major), 0);
    EXPECT_EQ(contents(M, 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    double back[6] = {};
    EXPECT_EQ(untranspose_S_matrix(back, M), 0);
    EXPECT_EQ(std::vector<double>(back, back + 6), std::vector<double>(column_major, column_major + 6));
}

TEST_F(CopyTest, ExtractRowsColumnsAndDiagonals)
{
    Matrix *M = filled(3, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The result is written from the front of the array one value after another, so a 3 x 1 matrix
    // can receive a row as well as a column or a diagonal.
    Matrix *out = make_matrix(3, 1, "Out", STORAGE_REGULAR, ALLOC_ZERO);
    EXPECT_EQ(matrix_extract(M, DIM_ROW, 1, out, 0), 0);
    EXPECT_EQ(contents(out, 3), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(matrix_extract(M, DIM_COLUMN, 2, out, 0), 0);
    EXPECT_EQ(contents(out, 3), (std::vector<double>{3, 6, 9}));
    EXPECT_EQ(matrix_extract(M, 99, 0, out, 0), 0);   // any other selector is a column
    EXPECT_EQ(contents(out, 3), (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(matrix_extract(M, DIM_DIAGONAL, 0, out, 0), 0);
    EXPECT_EQ(contents(out, 3), (std::vector<double>{1, 5, 9}));

    Matrix *upper = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    // In packed upper storage the diagonal is at positions 0, 2 and 5, hence 1, 3 and 6; stepping
    // by ncol + 1 as in regular storage would read the wrong elements.
    EXPECT_EQ(matrix_extract(upper, DIM_DIAGONAL, 0, out, 0), 0);
    EXPECT_EQ(contents(out, 3), (std::vector<double>{1, 3, 6}));
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(CopyTest, ExtractRefusals)
{
    Matrix *two_rows = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    Matrix *lower = filled(2, 2, STORAGE_LOWER, {1, 2, 3});
    Matrix *out = filled(2, 1, STORAGE_REGULAR, {-1, -1});
    struct Case { Matrix *M; int selector; uint32_t index; int code; const char *message; };
    // The order of checks depends on the selector: a row's index is checked before the storage
    // kind, a column's after it. So row 5 of the lower matrix gives -7 and column 5 gives -6.
    // Indexes start at 0, which makes 2 the first one refused for two rows or columns. A lower
    // matrix is refused for its diagonal too, unlike an upper one.
    const Case cases[] = {
        {two_rows, DIM_ROW, 2, -7, "Can't get row 2; matrix has only 2\n"},
        {lower, DIM_ROW, 5, -7, "Can't get row 5; matrix has only 2\n"},   // index checked first
        {lower, DIM_ROW, 0, -6, "Can't extract from non-regular matrices\n"},
        {lower, DIM_DIAGONAL, 0, -6, "Can't extract from non-regular matrices II\n"},
        {lower, DIM_COLUMN, 5, -6, "Can't extract from non-regular matrices III\n"},
        {two_rows, DIM_COLUMN, 2, -7, "Can't get column 2; matrix has only 2\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(matrix_extract(c.M, c.selector, c.index, out, 0), c.code) << c.message;
        EXPECT_EQ(rdouble::take_output(), c.message);
    }
    // take_output() empties only the double's record; error_text still holds the message of the
    // last refusal.
    EXPECT_STREQ(error_text, "Can't get column 2; matrix has only 2\n");
    EXPECT_EQ(contents(out, 2), (std::vector<double>{-1, -1}));
}

TEST_F(CopyTest, ColumnMask)
{
    Matrix *M = filled(2, 4, STORAGE_REGULAR, {0, 1, 2, 3, 10, 11, 12, 13});
    int32_t mask[] = {1, 0, 1, 1};
    // The record points at this local array, and extraction can change it, so the checks below
    // read mask directly.
    M->column_mask = mask;
    Matrix *out = filled(4, 1, STORAGE_REGULAR, {-1, -1, -1, -1});

    EXPECT_EQ(matrix_extract(M, DIM_ROW, 0, out, 0), 0);
    // The masked column 1 is skipped and the remaining values close up: three are written, and the
    // fourth slot keeps its -1.
    EXPECT_EQ(contents(out, 4), (std::vector<double>{0, 2, 3, -1}));

    // With a mask the index counts included columns only. Columns 0, 2 and 3 are included, so
    // index 1 is column 2, giving 2 and 12. The last argument of 1 then clears that column's mask
    // entry.
    EXPECT_EQ(matrix_extract(M, DIM_COLUMN, 1, out, 1), 0);   // the second included column
    EXPECT_EQ(contents(out, 2), (std::vector<double>{2, 12}));
    EXPECT_EQ(std::vector<int32_t>(mask, mask + 4), (std::vector<int32_t>{1, 0, 0, 1}));

    EXPECT_EQ(matrix_extract(M, DIM_COLUMN, 1, out, 0), 0);   // now column 3; exclude off keeps the mask
    EXPECT_EQ(contents(out, 2), (std::vector<double>{3, 13}));
    EXPECT_EQ(std::vector<int32_t>(mask, mask + 4), (std::vector<int32_t>{1, 0, 0, 1}));

    // Within ncol but beyond the included columns: refused, nothing read or written.
    out->data[0] = out->data[1] = -1;
    // Index 2 is below ncol = 4, but only columns 0 and 3 are still included, so the limit is 2.
    // The check has to come before the mask is changed, and the exclude flag has no effect on a
    // refusal.
    EXPECT_EQ(matrix_extract(M, DIM_COLUMN, 2, out, 1), -7);
    EXPECT_EQ(rdouble::output(), "Can't get column 2; matrix has only 2 included\n");
    EXPECT_EQ(contents(out, 2), (std::vector<double>{-1, -1}));
    EXPECT_EQ(std::vector<int32_t>(mask, mask + 4), (std::vector<int32_t>{1, 0, 0, 1}));
}

// Packed kinds are read and written through their own layout, never past
// their n(n+1)/2 elements.
TEST_F(CopyTest, PortionOfPackedKinds)
{
    Matrix *upper = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    Matrix *regular = filled(3, 3, STORAGE_REGULAR, std::vector<double>(9, 7.0));
    // Reading goes by (i, j), not by position: (0, 2) is the fourth packed element, 4, and the
    // places below the diagonal come out as 0. A raw copy would have put 3 there.
    EXPECT_EQ(matrix_copy_portion(regular, upper, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(contents(regular), (std::vector<double>{1, 2, 4, 0, 3, 5, 0, 0, 6}));

    Matrix *source = filled(2, 2, STORAGE_REGULAR, {1, 2, 3, 4});
    struct Case { int kind; std::vector<double> expected; };
    // The 2 x 2 source has 2 above the diagonal and 3 below it. Upper storage keeps the 2 and
    // lower storage the 3. Symmetric storage has one slot for both, and it ends up holding the 3.
    for (const Case &c : {Case{STORAGE_UPPER, {1, 2, 4}}, Case{STORAGE_LOWER, {1, 3, 4}},
                          Case{STORAGE_SYMMETRIC, {1, 3, 4}}}) {
        Matrix *destination = filled(2, 2, c.kind, {9, 9, 9});
        EXPECT_EQ(matrix_copy_portion(destination, source, 0, nullptr, 0, nullptr), 1);
        EXPECT_EQ(contents(destination), c.expected) << c.kind;
    }
    // A long matrix holds no doubles: nothing of it is written.
    Matrix *ints = make_long_matrix(3, 1, "L", 0, ALLOC_ZERO);
    // The result is still 1 though nothing was written, so the return value alone does not tell
    // whether values arrived. A double stored here would spread over two of the 32-bit entries.
    EXPECT_EQ(matrix_copy_portion(ints, source, 1, nullptr, 1, nullptr), 1);
    EXPECT_EQ(std::vector<int32_t>(long_entries(ints), long_entries(ints) + 3), std::vector<int32_t>(3, 0));
    EXPECT_EQ(rdouble::output(), "");
}

// A destination whose kind holds fewer elements than the source can't take it.
TEST_F(CopyTest, CopyIntoASmallerPackedArray)
{
    Matrix *regular = filled(3, 3, STORAGE_REGULAR, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Matrix *upper = filled(3, 3, STORAGE_UPPER, {0, 0, 0, 0, 0, 0});
    // Both matrices are 3 x 3, so comparing rows and columns would let this through. The element
    // counts differ, 9 against 6, and copying would run past the end of the packed array.
    EXPECT_EQ(matrix_copy(upper, regular), -2);
    EXPECT_EQ(rdouble::take_output(), "Can't copy matrices of different sizes\n");
    EXPECT_EQ(contents(upper), std::vector<double>(6, 0.0));
    EXPECT_EQ(upper->storage, STORAGE_UPPER);

    // Here the destination's kind is what gets refused, since the source is regular and the shapes
    // agree.
    EXPECT_EQ(matrix_copy_transpose(upper, regular), -6);
    EXPECT_EQ(rdouble::take_output(), "Can't copy/transpose matrix w/o regular storage\n");
    EXPECT_EQ(contents(upper), std::vector<double>(6, 0.0));

    // Packed into packed of another kind keeps the same six elements.
    Matrix *lower = filled(3, 3, STORAGE_LOWER, {1, 2, 3, 4, 5, 6});
    // The six elements move unchanged and the destination is marked lower, so they keep their
    // meaning: position 1 was (1, 0) in the source and is (1, 0) in the copy. Leaving the old kind
    // would turn it into (0, 1).
    EXPECT_EQ(matrix_copy(upper, lower), 0);
    EXPECT_EQ(contents(upper), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(upper->storage, STORAGE_LOWER);
}
