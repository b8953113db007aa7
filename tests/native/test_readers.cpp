#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/readers.h"
#include "r_double.h"

#define EXERCISE_CHECK(condition) EXPECT_TRUE(condition)
#include "fuzz/exercise_readers.h"

namespace {

// A text in a temporary file, handed to the readers as an open stream.
class TextFile {
public:
    explicit TextFile(const std::string &text) : file_(std::tmpfile())
    {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::rewind(file_);
    }
    ~TextFile() { std::fclose(file_); }
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
    FILE *get() const { return file_; }

private:
    FILE *file_;
};

std::vector<double> elements(const Matrix *M)
{
    return std::vector<double>(M->data, M->data + (size_t)M->nrow * M->ncol);
}

std::vector<std::string> words(const Matrix *M)
{
    std::vector<std::string> out;
    for (uint32_t k = 0; k < M->nrow * M->ncol; k++) out.emplace_back(char_entries(M)[k]);
    return out;
}

// The stream is still the caller's: open and usable (a closed one would be
// freed memory, which the sanitized build reports).
void expect_stream_open(FILE *file)
{
    std::rewind(file);
    EXPECT_EQ(std::ftell(file), 0);
    EXPECT_EQ(std::ferror(file), 0);
}

Matrix *empty_matrix() { return make_matrix(0, 0, "Read", STORAGE_REGULAR, ALLOC_NONE); }

const double NaN = std::nan("");

// Element-wise equality that takes NaN as equal to NaN.
void expect_elements(const Matrix *M, const std::vector<double> &expected)
{
    ASSERT_EQ(elements(M).size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++) {
        if (std::isnan(expected[k]))
            EXPECT_TRUE(std::isnan(M->data[k])) << "element " << k << " is " << M->data[k];
        else
            EXPECT_EQ(M->data[k], expected[k]) << "element " << k;
    }
}

// The layout in which R prints a matrix, with its blocks of at most block_width columns.
std::string printed(const std::vector<std::vector<double>> &rows, uint32_t block_width)
{
    std::ostringstream out;
    const size_t ncol = rows[0].size();
    for (size_t first = 0; first < ncol; first += block_width) {
        size_t last = std::min(ncol, first + block_width);
        out << "    ";
        for (size_t j = first; j < last; j++) out << " [," << j + 1 << "]";
        out << "\n";
        for (size_t i = 0; i < rows.size(); i++) {
            out << "[" << i + 1 << ",]";
            for (size_t j = first; j < last; j++) out << "  " << rows[i][j];
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace

using ReadersTest = RTest;

TEST_F(ReadersTest, CountLinesFromAnOffsetKeepsThePosition)
{
    TextFile text("a\nbb\n\nccc");
    std::fseek(text.get(), 3, SEEK_SET);
    uint32_t count = 99;
    EXPECT_EQ(count_lines(text.get(), 0, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::ftell(text.get()), 3);
    EXPECT_EQ(count_lines(text.get(), 2, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(count_lines(text.get(), 100, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::ftell(text.get()), 3);
}

TEST_F(ReadersTest, PlainTables)
{
    struct Case {
        const char *text;
        uint32_t nrow, ncol;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"1 2 3\n4 5 6\n", 2, 3, {1, 2, 3, 4, 5, 6}},
        {"# made by hand\nAdd intercept\n1 2 3\n4 5 6\n", 2, 4, {1, 1, 2, 3, 1, 4, 5, 6}},
        {"#one\n#two\n1.5 -2e3\n", 1, 2, {1.5, -2000}},
        // Repeated and trailing spaces make no fields; line breaks are white space.
        {"1   2  3    \n4\n5 6", 2, 3, {1, 2, 3, 4, 5, 6}},
        {"  7 8\n", 1, 2, {7, 8}},
        // The last line has no newline, so it is no row.
        {"1 2 3\n4 5 6", 1, 3, {1, 2, 3}},
        {"1 2 3", 0, 3, {}},
        // A comment after the intercept line is data: unreadable values are NaN.
        {"Add intercept\n# x\n1 2\n", 2, 3, {1, NaN, NaN, 1, 1, 2}},
        // One bad value spoils only itself; values past the end of the file are NaN.
        {"1 x 3\n4 5\n", 2, 3, {1, NaN, 3, 4, 5, NaN}},
        {"1 2\n\n\n", 3, 2, {1, 2, NaN, NaN, NaN, NaN}},
        {"", 0, 0, {}},
        {"# only a comment\n", 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TextFile text(c.text);
        Matrix *M = empty_matrix();
        M->storage = STORAGE_UPPER;
        ASSERT_EQ(read_matrix(M, text.get()), 0);
        EXPECT_EQ(M->storage, STORAGE_REGULAR);
        EXPECT_EQ(M->nrow, c.nrow);
        EXPECT_EQ(M->ncol, c.ncol);
        ASSERT_NE(M->data, nullptr);
        expect_elements(M, c.values);
        expect_stream_open(text.get());
    }
    EXPECT_EQ(rdouble::output(), "");
}

// The table starts where the caller's stream stands; its mask is set for every column.
TEST_F(ReadersTest, PlainTableFromTheStreamPositionWithAMask)
{
    TextFile text("preamble line\n# comment\nAdd intercept\n1 2\n3 4\n");
    char skipped[64];
    ASSERT_NE(std::fgets(skipped, sizeof skipped, text.get()), nullptr);
    Matrix *M = empty_matrix();
    int32_t mask[4] = {0, 0, 0, 7};
    M->column_mask = mask;
    ASSERT_EQ(read_matrix(M, text.get()), 0);
    EXPECT_EQ(M->nrow, 2u);
    EXPECT_EQ(M->ncol, 3u);
    expect_elements(M, {1, 1, 2, 1, 3, 4});
    EXPECT_EQ(std::vector<int32_t>(mask, mask + 4), (std::vector<int32_t>{1, 1, 1, 7}));
}

TEST_F(ReadersTest, PrintedLayouts)
{
    struct Case {
        std::string text;
        uint32_t nrow, ncol;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"     [,1] [,2]\n[1,]  1.5  2.0\n[2,]  3.0  4.5\n", 2, 2, {1.5, 2, 3, 4.5}},
        {"# printed by R\nAdd intercept\n     [,1] [,2]\n[1,]  1.5  2.0\n[2,]  3.0  4.5\n", 2, 3,
         {1, 1.5, 2, 1, 3, 4.5}},
        // Header lines may carry trailing blanks and a carriage return; text lines are ignored.
        {"     [,1] [,2]  \r\n[1,] 1 2\r\n[2,] 3 4\r\nthe end\n", 2, 2, {1, 2, 3, 4}},
        // Rows before the first header, rows and columns outside the matrix, and
        // labels that are no numbers are ignored.
        {"[1,] 9 9\n     [,1] [,2]\n[1,] 1 2\n[0,] 9 9\n[7,] 9 9\n[x,] 9 9\n[2,] 3 4\n"
         "     [,9] [,10]\n[1,] 9 9\n     [,y]\n[2,] 9 9\n     [,2]\n[1,] 5\n[2,] 6\n",
         2, 2, {1, 5, 3, 6}},
        {"     [,0] [,1]\n[1,] 9 1\n[2,] 9 2\n     [,1]\n[2,] 2\n", 2, 1, {1, 2}},
        // A short row leaves the rest of its block NaN, a bad value is NaN, and so
        // is what the file ends before.
        {"     [,1] [,2] [,3]\n[1,] 1 2\n[2,] 4 five 6\n[3,] 7", 3, 3, {1, 2, NaN, 4, NaN, 6, 7, NaN, NaN}},
        {"     [,1]\n[1,] NA\n[2,] 1\n", 2, 1, {NaN, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TextFile text(c.text);
        Matrix *M = empty_matrix();
        ASSERT_EQ(read_matrix(M, text.get()), 0);
        EXPECT_EQ(M->nrow, c.nrow);
        EXPECT_EQ(M->ncol, c.ncol);
        expect_elements(M, c.values);
        expect_stream_open(text.get());
    }
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(ReadersTest, WidePrintedMatricesComeInBlocks)
{
    std::vector<std::vector<double>> rows(3, std::vector<double>(10));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 10; j++) rows[i][j] = 10 * i + j + 0.25;
    for (bool intercept : {false, true}) {
        SCOPED_TRACE(intercept);
        TextFile text((intercept ? "Add intercept\n" : "") + printed(rows, 8));
        Matrix *M = empty_matrix();
        ASSERT_EQ(read_matrix(M, text.get()), 0);
        const uint32_t shift = intercept ? 1 : 0;
        EXPECT_EQ(M->nrow, 3u);
        ASSERT_EQ(M->ncol, 10u + shift);
        for (uint32_t i = 0; i < 3; i++) {
            if (intercept) {
                EXPECT_EQ(M->data[i * M->ncol], 1.0);
            }
            for (uint32_t j = 0; j < 10; j++) EXPECT_EQ(M->data[i * M->ncol + j + shift], rows[i][j]) << i << "," << j;
        }
    }
}

// A printed matrix whose last labels cannot be found or read.
TEST_F(ReadersTest, PrintedLayoutWithoutDimensions)
{
    const char *texts[] = {
        "[1,] 1 2",                          // no header, no newline at all
        "     [,1] [,2]\n",                  // a header without rows
        "     [,1] [,2]\n[1,] 1 2\n[a,] 3 4\n",
        "     [,1] [,2]\n[1,] 1 2\n[-2,] 3 4\n",
        "     [,1] [,2]\n[4294967296,] 1 2\n",
        "     [1] [2]\n[1,] 1 2\n",           // the last header has no comma
        "     [,1] [,b]\n[1,] 1 2\n",
        "[1,] 1 2\n]\n",
    };
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        TextFile text(t);
        Matrix *M = empty_matrix();
        EXPECT_EQ(read_matrix(M, text.get()), -10);
        EXPECT_EQ(rdouble::take_output(), "Print matrix: Weird error in get_S_format_dimension\n");
        expect_stream_open(text.get());
    }
}

TEST_F(ReadersTest, SFormatDimensionsAcrossBlocks)
{
    // The labels lie blocks away from the end; moving the block boundaries one
    // byte at a time makes each label straddle one.
    const std::string head = "     [,1] [,2] [,3]\n[1,] 1 2 3\n[12,] 4 5 6\n";
    for (size_t boundary = 0; boundary < head.size(); boundary++) {
        SCOPED_TRACE(boundary);
        TextFile file(head + std::string(boundary + 3 * 1300 - head.size(), '\n'));
        uint32_t rows = 0, columns = 0;
        ASSERT_EQ(get_S_format_dimension(file.get(), &rows, &columns), 0);
        EXPECT_EQ(rows, 12u);
        EXPECT_EQ(columns, 3u);
    }
    uint32_t rows, columns;
    TextFile no_labels("1 2 3\n");
    EXPECT_EQ(get_S_format_dimension(no_labels.get(), &rows, &columns), 1);
    TextFile no_header("[1,] 1 2 3\n");
    EXPECT_EQ(get_S_format_dimension(no_header.get(), &rows, &columns), 2);
    TextFile empty("");
    EXPECT_EQ(get_S_format_dimension(empty.get(), &rows, &columns), 1);
}

// Lines longer than the line buffer arrive in pieces: never past the buffer,
// and the first piece of the first line decides the column count.
TEST_F(ReadersTest, LongLinesArriveInPieces)
{
    std::string ones;
    for (int k = 0; k < 1000; k++) ones += "1 ";
    TextFile plain(ones + "\n");
    Matrix *M = empty_matrix();
    ASSERT_EQ(read_matrix(M, plain.get()), 0);
    EXPECT_EQ(M->nrow, 1u);
    EXPECT_EQ(M->ncol, 650u);
    expect_elements(M, std::vector<double>(650, 1.0));

    // The rest of a long row line holds no label and is ignored.
    TextFile wide("     [,1] [,2]\n[1,] 1" + std::string(2000, ' ') + "2\n[2,] 3 4\n");
    M = empty_matrix();
    ASSERT_EQ(read_matrix(M, wide.get()), 0);
    expect_elements(M, {1, NaN, 3, 4});
}

TEST_F(ReadersTest, OversizedPrintedMatrixIsRefused)
{
    TextFile text("     [,100000]\n[100000,] 1\n");
    Matrix *M = empty_matrix();
    EXPECT_EQ(read_matrix(M, text.get()), -1);
    EXPECT_EQ(M->data, nullptr);
    EXPECT_EQ(rdouble::output(), "Couldn't allocate 10000000000 doubles for Read: abort\n");
}

TEST_F(ReadersTest, ElementArrayRefused)
{
    TextFile text("1 2 3\n4 5 6\n");
    Matrix *M = empty_matrix();
    errno = 0;
    rdouble::refuse_allocation(0);
    EXPECT_EQ(read_matrix(M, text.get()), -1);
    EXPECT_EQ(M->data, nullptr);
    EXPECT_EQ(rdouble::output(), "Unable to alloc 6 doubles, error 0\nCouldn't allocate 6 doubles for Read: abort\n");
    expect_stream_open(text.get());
}

TEST_F(ReadersTest, CharacterTables)
{
    struct Case {
        std::string text;
        int width;
        int result;
        uint32_t nrow, ncol;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        // A cut word sets the result; its rest does not start the next entry.
        {"ab cdefgh\nx y\n", 4, 1, 2, 2, {"ab", "cdef", "x", "y"}},
        {"ab cdefgh\n", 6, 0, 1, 2, {"ab", "cdefgh"}},
        // Tabs separate words but only spaces count the fields of the first line.
        {"  a  b \nc\td e\n", 4, 0, 2, 2, {"a", "b", "c", "d"}},
        // Missing words and lines stay empty.
        {"a b c\nd\n\n", 4, 0, 3, 3, {"a", "b", "c", "d", "", "", "", "", ""}},
        {"a b\nc d", 4, 0, 1, 2, {"a", "b"}},
        {"", 4, 0, 0, 0, {}},
        {std::string(2000, 'w') + "\n", 3, 1, 1, 1, {"www"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        TextFile text(c.text);
        Matrix *M = make_char_matrix(0, 0, "Words", STORAGE_CHAR, 0, c.width);
        EXPECT_EQ(read_char_matrix(M, text.get()), c.result);
        EXPECT_EQ(M->nrow, c.nrow);
        EXPECT_EQ(M->ncol, c.ncol);
        EXPECT_EQ(M->char_width, c.width);
        EXPECT_EQ(words(M), c.entries);
        expect_stream_open(text.get());
    }
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(ReadersTest, CharacterTableAllocationsRefused)
{
    struct Case {
        long refused;
        const char *message;
    };
    const Case cases[] = {
        {0, "Unable to alloc 4 char_ptrs\nCouldn't allocate 4 char_ptrs for Words: abort\n"},
        {3, "Unable to alloc 6 chars\nCouldn't alloc. 6 chars for Words (2): abort\n"},
    };
    for (const Case &c : cases) {
        rdouble::reset();
        TextFile text("ab cd\nef gh\n");
        Matrix *M = make_char_matrix(0, 0, "Words", STORAGE_CHAR, 0, 5);
        rdouble::refuse_allocation(c.refused);
        EXPECT_EQ(read_char_matrix(M, text.get()), -1);
        EXPECT_EQ(M->data, nullptr);
        EXPECT_EQ(rdouble::output(), c.message);
    }
}

TEST_F(ReadersTest, ResponseSplitOff)
{
    const char *table = "1 2 3 4\n5 6 7 8\n9 10 11 12\n";
    struct Case {
        int mode, index;
        uint32_t x_rows, x_cols;
        std::vector<double> x, y;
    };
    const Case cases[] = {
        {DIM_COLUMN, 0, 3, 3, {2, 3, 4, 6, 7, 8, 10, 11, 12}, {1, 5, 9}},
        {DIM_COLUMN, 3, 3, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11}, {4, 8, 12}},
        {DIM_ROW, 1, 2, 4, {1, 2, 3, 4, 9, 10, 11, 12}, {5, 6, 7, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.index);
        TextFile text(table);
        Matrix *X = make_matrix(0, 0, "Design", STORAGE_REGULAR, ALLOC_NONE);
        Matrix *y = make_matrix(0, 0, "Response", STORAGE_REGULAR, ALLOC_NONE);
        ASSERT_EQ(read_X_and_y(X, y, text.get(), c.mode, c.index), 0);
        EXPECT_EQ(X->nrow, c.x_rows);
        EXPECT_EQ(X->ncol, c.x_cols);
        EXPECT_EQ(elements(X), c.x);
        EXPECT_EQ(y->nrow, (uint32_t)c.y.size());
        EXPECT_EQ(y->ncol, 1u);
        EXPECT_EQ(elements(y), c.y);
        expect_stream_open(text.get());
    }
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(ReadersTest, ResponseSplitFailures)
{
    struct Case {
        const char *text;
        int mode, index;
        long refused;
        int result;
        const char *message;
    };
    const Case cases[] = {
        {"1 2\n3 4\n", DIM_COLUMN, 2, -1, -7, "Can't get column 2; matrix has only 2\n"},
        {"1 2\n3 4\n", DIM_ROW, 2, -1, -7, "Can't get row 2; matrix has only 2\n"},
        {"1 2\n3 4\n", DIM_DIAGONAL, 0, -1, -7, "Can't split off a response by mode 3: 1 is a row, 2 a column\n"},
        {"[1,] 1\n", DIM_COLUMN, 0, -1, -10, "Print matrix: Weird error in get_S_format_dimension\n"},
        {"1 2 3\n4 5 6\n", DIM_COLUMN, 0, 1, -1,
         "Unable to alloc 2 doubles, error 0\nAllocation for 2 data bytes failed on Design\n"},
        {"1 2 3\n4 5 6\n", DIM_COLUMN, 0, 2, -1,
         "Unable to alloc 4 doubles, error 0\nAllocation for 4 data bytes failed on Design\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        rdouble::reset();
        TextFile text(c.text);
        Matrix *X = make_matrix(0, 0, "Design", STORAGE_REGULAR, ALLOC_NONE);
        Matrix *y = make_matrix(0, 0, "Response", STORAGE_REGULAR, ALLOC_NONE);
        errno = 0;
        rdouble::refuse_allocation(c.refused);
        EXPECT_EQ(read_X_and_y(X, y, text.get(), c.mode, c.index), c.result);
        EXPECT_EQ(rdouble::output(), c.message);
    }
}

// No rows but 2^32 - 1 columns: the response row cannot be taken, and no
// room is asked for it.
TEST_F(ReadersTest, ResponseOutsideAnEmptyWideMatrix)
{
    TextFile text("     [,4294967295]\n[0,] 1\n");
    Matrix *X = make_matrix(0, 0, "Design", STORAGE_REGULAR, ALLOC_NONE);
    Matrix *y = make_matrix(0, 0, "Response", STORAGE_REGULAR, ALLOC_NONE);
    const long calls = rdouble::allocation_calls();
    EXPECT_EQ(read_X_and_y(X, y, text.get(), DIM_ROW, 0), -7);
    EXPECT_EQ(rdouble::output(), "Can't get row 0; matrix has only 0\n");
    EXPECT_EQ(X->ncol, 4294967295u);
    EXPECT_EQ(rdouble::allocation_calls(), calls);
}

// Inputs the fuzzer found interesting, run through every reader.
TEST_F(ReadersTest, FuzzCorpusRegressions)
{
    const std::string folder = std::string(ZELMOR_TEST_DATA) + "/readers";
    DIR *dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    int files = 0;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry->d_name);
        exercise_readers(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        rdouble::reset();
        files++;
    }
    closedir(dir);
    EXPECT_GT(files, 0);
}
