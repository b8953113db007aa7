/*
 * Compares the text that print_matrix and print_columns write with exact expected strings, over
 * the storage kinds and the flags for names, width, integers, transposing, wrapping and labels.
 * Small helpers build matrices whose values reveal their position and format numbers as the
 * default layout does. Each take_output call empties the record, so the next comparison sees only
 * the print that follows it.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "matrix/print.h"
#include "matrix_values.h"
#include "r_double.h"

namespace {

// Entry (i, j) is i * ncol + j + 1, so a misplaced value can be recognised at once.
Matrix *counting(uint32_t nrow, uint32_t ncol, const char *name = "M")
{
    std::vector<double> values(nrow * ncol);
    for (size_t k = 0; k < values.size(); k++) values[k] = (double)k + 1;
    return filled(nrow, ncol, STORAGE_REGULAR, values, name);
}

// Values as the default layout shows them, e.g. " 1.00000e+00 ".
std::string v(double x)
{
    char text[64];
    // The blank flag keeps a column for the sign of positive numbers. The minimum width of 5 never
    // pads, since five decimals already take at least 12 characters.
    std::snprintf(text, sizeof text, "%- *.*e ", 5, 5, x);
    return text;
}

// Joins the values without a line feed; the caller adds the breaks it expects.
std::string values(std::vector<double> xs)
{
    std::string s;
    for (double x : xs) s += v(x);
    return s;
}

const std::string HEADER_CELL = "        [,";

}  // namespace

using PrintTest = RTest;

TEST_F(PrintTest, NumberFormats)
{
    EXPECT_EQ(v(1.0), " 1.00000e+00 ");
    EXPECT_EQ(v(-2.5), "-2.50000e+00 ");

    Matrix *M = filled(1, 2, STORAGE_REGULAR, {1.0, -0.125}, "W");
    print_matrix(M, PRINT_WIDE | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), " 1.00000000000000000000e+00 -1.25000000000000000000e-01 \n");
    print_matrix(M, PRINT_INTEGER | PRINT_WIDE | PRINT_NO_NAME);   // integers win over wide
    // -0.125 is cut to 0 and loses its sign.
    EXPECT_EQ(rdouble::take_output(), " 1  0 \n");
}

TEST_F(PrintTest, PlainLayout)
{
    print_matrix(counting(2, 3, "Prior"), 0);
    EXPECT_EQ(rdouble::take_output(), "\nPrior:\n 1.00000e+00  2.00000e+00  3.00000e+00 \n"
                                      " 4.00000e+00  5.00000e+00  6.00000e+00 \n");

    Matrix *row = counting(1, 12, "Row");
    print_matrix(row, PRINT_NO_NAME);
    // Without labels a row wraps after five values, so twelve take three lines.
    EXPECT_EQ(rdouble::take_output(), values({1, 2, 3, 4, 5}) + "\n" + values({6, 7, 8, 9, 10}) + "\n" +
                                          values({11, 12}) + "\n");
    print_matrix(row, PRINT_NO_NAME | PRINT_NO_WRAP);
    EXPECT_EQ(rdouble::take_output(), values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + "\n");

    // Exactly five values: no extra break before the row's own line feed.
    print_matrix(counting(1, 5), PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), values({1, 2, 3, 4, 5}) + "\n");

    // Each row still ends in its line feed when it has no columns; with no rows there is nothing
    // to end.
    print_matrix(make_matrix(2, 0, "", STORAGE_REGULAR, ALLOC_DATA), 0);   // rows without columns
    EXPECT_EQ(rdouble::take_output(), "\n\n");
    print_matrix(make_matrix(0, 4, "", STORAGE_REGULAR, ALLOC_DATA), 0);
    EXPECT_EQ(rdouble::take_output(), "");
}

TEST_F(PrintTest, NullAndNoData)
{
    print_matrix(nullptr, 0);
    EXPECT_EQ(rdouble::take_output(), "Can't print null matrix\n");
    // The matrix has a shape but no storage, so the printer must test for data before reading any
    // entry.
    Matrix *empty = make_matrix(2, 2, "Empty", STORAGE_REGULAR, ALLOC_NONE);
    print_matrix(empty, PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), "-- Matrix has no data\n");
    EXPECT_EQ(print_matrix(empty, PRINT_LABELLED), 0);
    EXPECT_EQ(rdouble::take_output(), "\nEmpty:\n-- Matrix has no data\n");
}

TEST_F(PrintTest, TransposeAndPackedKinds)
{
    print_matrix(counting(2, 3), PRINT_TRANSPOSE | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), values({1, 4}) + "\n" + values({2, 5}) + "\n" + values({3, 6}) + "\n");

    // Upper storage is packed column by column: 1, then 2 3, then 4 5 6. Its transpose therefore
    // prints those groups as rows, with zeros for the half that is not stored.
    Matrix *packed = filled(3, 3, STORAGE_UPPER, {1, 2, 3, 4, 5, 6});
    print_matrix(packed, PRINT_TRANSPOSE | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), values({1, 0, 0}) + "\n" + values({2, 3, 0}) + "\n" + values({4, 5, 6}) + "\n");
    // Only the kind changes, not the data: lower storage reads the same six numbers row by row,
    // and symmetric storage mirrors them instead of showing zeros.
    packed->storage = STORAGE_LOWER;
    print_matrix(packed, PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), values({1, 0, 0}) + "\n" + values({2, 3, 0}) + "\n" + values({4, 5, 6}) + "\n");
    packed->storage = STORAGE_SYMMETRIC;
    print_matrix(packed, PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), values({1, 2, 4}) + "\n" + values({2, 3, 5}) + "\n" + values({4, 5, 6}) + "\n");
}

TEST_F(PrintTest, IntegersTruncateTowardZero)
{
    Matrix *regular = filled(1, 2, STORAGE_REGULAR, {-2.7, 2.7});
    print_matrix(regular, PRINT_INTEGER | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), " -2  2 \n");
    // 1e300 does not fit an int, and converting it directly would be undefined in C++; the printed
    // value stops at the largest int.
    Matrix *upper = filled(2, 2, STORAGE_UPPER, {-2.7, 2.7, 1e300});
    print_matrix(upper, PRINT_INTEGER | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), " -2  2 \n 0  2147483647 \n");
    for (int kind : {STORAGE_LOWER, STORAGE_SYMMETRIC}) {
        upper->storage = kind;
        // The lower matrix transposed looks just like the upper one; the symmetric one has 2 in
        // place of the 0.
        print_matrix(upper, PRINT_INTEGER | PRINT_NO_NAME | PRINT_TRANSPOSE);
        EXPECT_EQ(rdouble::take_output(), " -2  2 \n" + std::string(kind == STORAGE_LOWER ? " 0 " : " 2 ") +
                                              " 2147483647 \n");
    }
}

TEST_F(PrintTest, LongMatricesShowOnlyTheLineBreaks)
{
    Matrix *ints = make_long_matrix(2, 3, "Counts", 0, ALLOC_ZERO);
    print_matrix(ints, 0);
    // Two rows give two bare line feeds after the name; the entries themselves are not shown.
    EXPECT_EQ(rdouble::take_output(), "\nCounts:\n\n\n");
    print_matrix(ints, PRINT_LABELLED | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), "\n     " + HEADER_CELL + "1]" + HEADER_CELL + "2]" + HEADER_CELL + "3]\n[1,]\n[2,]\n");
}

TEST_F(PrintTest, LabelledSmall)
{
    print_matrix(counting(2, 2, "Scores"), PRINT_LABELLED);
    EXPECT_EQ(rdouble::take_output(), "\nScores:\n"
                                      "\n             [,1]        [,2]\n"
                                      "[1,] 1.00000e+00  2.00000e+00 \n"
                                      "[2,] 3.00000e+00  4.00000e+00 \n");
    print_matrix(counting(2, 2), PRINT_LABELLED | PRINT_NO_NAME | PRINT_INTEGER | PRINT_TRANSPOSE);
    // The header keeps its fixed spacing even when the integers below are narrower.
    EXPECT_EQ(rdouble::take_output(), "\n             [,1]        [,2]\n[1,] 1  3 \n[2,] 2  4 \n");
}

// 20 by 7: rows 1-15 in two column blocks, then rows 16-20 in two.
TEST_F(PrintTest, LabelledBlocks)
{
    Matrix *M = counting(20, 7);
    std::string expected;
    // Rows go in blocks of 15 and columns in blocks of 5, and all column blocks of a row block
    // come before the next rows.
    for (uint32_t first_row : {0u, 15u})
        for (uint32_t first_column : {0u, 5u}) {
            const uint32_t last_column = first_column == 0 ? 5 : 7;
            expected += "\n     ";
            for (uint32_t j = first_column; j < last_column; j++) expected += HEADER_CELL + std::to_string(j + 1) + "]";
            expected += "\n";
            for (uint32_t i = first_row; i < first_row + (first_row == 0 ? 15 : 5); i++) {
                expected += "[" + std::to_string(i + 1) + ",]";
                for (uint32_t j = first_column; j < last_column; j++) expected += v(M->data[i * 7 + j]);
                expected += "\n";
            }
        }
    print_matrix(M, PRINT_LABELLED | PRINT_NO_NAME);
    EXPECT_EQ(rdouble::take_output(), expected);

    // Transposed: 7 displayed rows of 20 columns make four column blocks.
    print_matrix(M, PRINT_LABELLED | PRINT_NO_NAME | PRINT_TRANSPOSE);
    const std::string out = rdouble::take_output();
    // Displayed row 7 is the matrix's last column, whose entries are 7 apart. Twenty columns in
    // fives make the fourth block start at 16.
    EXPECT_NE(out.find("[7,]" + values({7, 14, 21, 28, 35}) + "\n"), std::string::npos);
    EXPECT_NE(out.find(HEADER_CELL + "16]" + HEADER_CELL + "17]"), std::string::npos);
    EXPECT_EQ(out.find("[8,]"), std::string::npos);
}

// The widest lines (five values at width 20, long row labels) fit whole.
TEST_F(PrintTest, LabelledWideLinesAreWhole)
{
    // Three-digit exponents and minus signs make each number as long as it can get.
    Matrix *M = filled(1, 5, STORAGE_REGULAR, {-1.5e-300, -2.5e300, -3e-100, -4e200, -5e-150});
    print_matrix(M, PRINT_LABELLED | PRINT_NO_NAME | PRINT_WIDE);
    std::string row = "[1,]";
    char text[64];
    for (double x : {-1.5e-300, -2.5e300, -3e-100, -4e200, -5e-150}) {
        std::snprintf(text, sizeof text, "%- *.*e ", 20, 20, x);
        row += text;
    }
    const std::string out = rdouble::take_output();
    EXPECT_EQ(out.substr(out.find("[1,]")), row + "\n");
    // Each number takes 29 characters: sign, digit, point, 20 decimals, five for the exponent and
    // a blank. With the 4 of the label the line has 149.
    EXPECT_EQ(row.size(), 4u + 5 * 29);
}

TEST_F(PrintTest, CharMatricesAndColumns)
{
    Matrix *words = make_char_matrix(2, 2, "Words", STORAGE_CHAR, 1, 4);
    const char *entries[] = {"ab", "abcd", "", "x"};
    for (int k = 0; k < 4; k++) std::strcpy(char_entries(words)[k], entries[k]);
    print_matrix(words, 0);   // no name line for character matrices
    // Entries are right-aligned in five characters, a blank plus the width of 4, so the empty
    // entry leaves five blanks before the x.
    EXPECT_EQ(rdouble::take_output(), "   ab abcd\n         x\n");

    Matrix *a = filled(2, 1, STORAGE_REGULAR, {1, -2}, "a");
    Matrix *b = filled(2, 1, STORAGE_REGULAR, {0.5, 3}, "b");
    // The two matrices stand side by side, one row per line, under their names.
    print_columns(a, b);
    EXPECT_EQ(rdouble::take_output(), "\n\ta\t\tb\n"
                                      "\t 1.000000e+00\t\t\t 5.000000e-01\n"
                                      "\t-2.000000e+00\t\t\t 3.000000e+00\n");
}
