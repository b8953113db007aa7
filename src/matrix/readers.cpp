#include "matrix/readers.h"

#include <cctype>
#include <cstring>
#include <limits>

#include <R.h>

namespace {

constexpr int LINE_SIZE = 1300;     // a longer line arrives in pieces
constexpr long BLOCK_SIZE = 1300;   // printed labels are searched from the end in blocks
constexpr size_t COUNT_BLOCK = 100;
constexpr int LABEL_TEXT = 64;      // room for the number of a label found from the end

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// One line of the file, or the next piece of a line longer than the buffer.
struct Line {
    char text[LINE_SIZE];

    // An empty text at the end of the file, so no caller can loop on stale text.
    bool read(FILE *file)
    {
        if (std::fgets(text, sizeof text, file) != nullptr) return true;
        text[0] = '\0';
        return false;
    }
};

// Fields are separated by the space character alone; the line ends at its newline.
uint32_t count_fields(const char *line)
{
    uint32_t fields = 0;
    bool in_field = false;
    for (const char *p = line; *p != '\0' && *p != '\n'; p++) {
        if (*p == ' ') {
            in_field = false;
        } else if (!in_field) {
            in_field = true;
            fields++;
        }
    }
    return fields;
}

// The number of a bracketed label.  A minus sign, no digits or a value beyond
// 32 bits is no label: such a number cannot be a row or column of a matrix.
bool parse_label(const char *p, uint32_t *value)
{
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+') p++;
    if (!std::isdigit((unsigned char)*p)) return false;
    uint64_t number = 0;
    for (; std::isdigit((unsigned char)*p); p++) {
        number = number * 10 + (uint64_t)(*p - '0');
        if (number > UINT32_MAX) return false;
    }
    *value = (uint32_t)number;
    return true;
}

// The label number starting at a file offset (just after its '['); with
// a comma first when the label is a column's.
bool read_label_at(FILE *file, long offset, bool column, uint32_t *value)
{
    char text[LABEL_TEXT];
    if (std::fseek(file, offset, SEEK_SET) != 0) return false;
    size_t got = std::fread(text, 1, sizeof text - 1, file);
    text[got] = '\0';
    if (!column) return parse_label(text, value);
    return text[0] == ',' && parse_label(text + 1, value);
}

// Steps backwards through a file from its end, reading a block at a time.
class BackwardReader {
public:
    explicit BackwardReader(FILE *file) : file_(file)
    {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            long size = std::ftell(file);
            if (size > 0) block_start_ = size;
        }
    }

    // The byte before the last one returned, or EOF at the start of the file.
    int previous()
    {
        if (at_ == 0) {
            if (block_start_ == 0) return EOF;
            long start = block_start_ > BLOCK_SIZE ? block_start_ - BLOCK_SIZE : 0;
            size_t wanted = (size_t)(block_start_ - start);
            if (std::fseek(file_, start, SEEK_SET) != 0 || std::fread(block_, 1, wanted, file_) != wanted) {
                block_start_ = 0;
                return EOF;
            }
            block_start_ = start;
            at_ = wanted;
        }
        return (unsigned char)block_[--at_];
    }

    // File offset of the byte last returned.
    long offset() const { return block_start_ + (long)at_; }

private:
    FILE *file_;
    long block_start_ = 0;
    size_t at_ = 0;
    char block_[BLOCK_SIZE];
};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// The row count: the label of the last '[' of the file.
bool find_row_count(FILE *file, uint32_t *rows)
{
    BackwardReader reader(file);
    int c;
    while ((c = reader.previous()) != EOF && c != '[') {}
    return c == '[' && read_label_at(file, reader.offset() + 1, false, rows);
}

// The column count: the last label of the last line whose last character
// other than blanks is ']'.
bool find_column_count(FILE *file, uint32_t *columns)
{
    BackwardReader reader(file);
    bool in_trailing_blanks = true;
    for (int c; (c = reader.previous()) != EOF;) {
        if (c == '\n') {
            in_trailing_blanks = true;
        } else if (in_trailing_blanks && !is_blank(c)) {
            in_trailing_blanks = false;
            if (c != ']') continue;
            while ((c = reader.previous()) != EOF && c != '[' && c != '\n') {}
            return c == '[' && read_label_at(file, reader.offset() + 1, true, columns);
        }
    }
    return false;
}

// The next value of a plain table.  Text that is no number is skipped, so
// that one bad entry does not spoil the values after it.
double read_value(FILE *file)
{
    double value;
    int got = std::fscanf(file, " %lf", &value);
    if (got == 1) return value;
    if (got == 0) {
        int c;
        while ((c = std::getc(file)) != EOF && !std::isspace(c)) {}
    }
    return not_a_number;
}

void read_plain_table(Matrix *m, FILE *file, bool intercept)
{
    for (uint32_t r = 0; r < m->nrow; r++)
        for (uint32_t j = 0; j < m->ncol; j++)
            m->data[(size_t)r * m->ncol + j] = intercept && j == 0 ? 1.0 : read_value(file);
}

// Blocks of a printed matrix: a header line gives the first column and the
// width of the rows that follow it.  Labels outside the matrix are ignored.
void read_printed_layout(Matrix *m, FILE *file, bool intercept)
{
    const size_t count = (size_t)m->nrow * m->ncol;
    for (size_t k = 0; k < count; k++) m->data[k] = not_a_number;

    Line line;
    bool in_block = false;
    int64_t first_column = 0;   // 0-based, may lie outside the matrix
    uint32_t block_columns = 0;
    while (line.read(file)) {
        char *open = std::strchr(line.text, '[');
        if (open == nullptr) continue;
        if (open[1] == ',') {
            uint32_t label = 0;
            in_block = parse_label(open + 2, &label);
            first_column = (int64_t)label - 1 + (intercept ? 1 : 0);
            block_columns = 0;
            for (const char *p = open; (p = std::strchr(p, '[')) != nullptr; p++) block_columns++;
            continue;
        }
        uint32_t row;
        char *close = std::strchr(open, ']');
        if (!in_block || !parse_label(open + 1, &row) || row == 0 || row > m->nrow || close == nullptr)
            continue;
        double *elements = m->data + (size_t)(row - 1) * m->ncol;
        const char *p = close + 1;
        for (uint32_t j = 0; j < block_columns; j++) {
            while (std::isspace((unsigned char)*p)) p++;
            if (*p == '\0') break;
            double value;
            if (std::sscanf(p, "%lf", &value) != 1) value = not_a_number;
            int64_t column = first_column + j;
            if (column >= 0 && column < (int64_t)m->ncol) elements[column] = value;
            while (*p != '\0' && !std::isspace((unsigned char)*p)) p++;
        }
    }
    if (intercept)
        for (uint32_t r = 0; r < m->nrow; r++) m->data[(size_t)r * m->ncol] = 1.0;
}

bool ends_word(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }

// Newlines from offset to the end of the file; the position is kept.
uint32_t count_newlines(FILE *file, long offset)
{
    uint32_t count = 0;
    long position = std::ftell(file);
    if (position < 0) return 0;
    if (std::fseek(file, offset, SEEK_SET) == 0) {
        char block[COUNT_BLOCK];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            for (size_t k = 0; k < got; k++)
                if (block[k] == '\n') count++;
    }
    std::fseek(file, position, SEEK_SET);
    return count;
}

}  // namespace

int count_lines(FILE *file, Slong offset, uint32_t *count)
{
    *count = count_newlines(file, offset);
    return 0;
}

int get_S_format_dimension(FILE *file, uint32_t *rows, uint32_t *columns)
{
    if (!find_row_count(file, rows)) return 1;
    if (!find_column_count(file, columns)) return 2;
    return 0;
}

int read_matrix(Matrix *m, FILE *file)
{
    m->storage = STORAGE_REGULAR;
    Line line;
    long start = std::ftell(file);
    line.read(file);
    while (line.text[0] == '#') {
        start = std::ftell(file);
        line.read(file);
    }
    const bool intercept = std::strncmp(line.text, "Add intercept", 13) == 0;
    if (intercept) {
        start = std::ftell(file);
        line.read(file);
    }

    const bool printed = std::strchr(line.text, '[') != nullptr;
    uint32_t rows, columns;
    if (printed) {
        if (get_S_format_dimension(file, &rows, &columns) != 0) {
            Rprintf("Print matrix: Weird error in get_S_format_dimension\n");
            return -10;
        }
        std::fseek(file, start, SEEK_SET);
    } else {
        std::fseek(file, start, SEEK_SET);
        rows = count_newlines(file, start);
        columns = count_fields(line.text);
    }

    // Sizes from a file may be anything: a count beyond 32 bits cannot be obtained.
    const uint64_t width = (uint64_t)columns + (intercept ? 1 : 0);
    const uint64_t count = (uint64_t)rows * width;
    m->nrow = rows;
    m->ncol = (uint32_t)width;
    m->data = nullptr;
    if (width > UINT32_MAX || count > UINT32_MAX || alloc_some_doubles(&m->data, (uint32_t)count) != 0) {
        m->data = nullptr;
        report_error_text("Couldn't allocate %lu doubles for %s: abort\n", (unsigned long)count, m->name);
        return -1;
    }
    if (m->column_mask != nullptr)
        for (uint32_t j = 0; j < m->ncol; j++) m->column_mask[j] = 1;

    if (printed)
        read_printed_layout(m, file, intercept);
    else
        read_plain_table(m, file, intercept);
    return 0;
}

int read_char_matrix(Matrix *m, FILE *file)
{
    const uint32_t rows = count_newlines(file, 0);
    Line line;
    line.read(file);
    const uint32_t columns = count_fields(line.text);
    m->nrow = rows;
    m->ncol = columns;
    m->data = nullptr;

    // The array is attached only once every entry has its buffer.
    const uint64_t count = (uint64_t)rows * columns;
    const int width = m->char_width < 0 ? 0 : m->char_width;
    char **entries;
    if (count > UINT32_MAX || alloc_some_char_ptrs(&entries, (uint32_t)count) != 0) {
        report_error_text("Couldn't allocate %lu char_ptrs for %s: abort\n", (unsigned long)count, m->name);
        return -1;
    }
    for (uint32_t k = 0; k < count; k++) {
        if (alloc_some_chars(&entries[k], (uint32_t)width + 1) != 0) {
            report_error_text("Couldn't alloc. %i chars for %s (%li): abort\n", width + 1, m->name, (long)k);
            return -1;
        }
        entries[k][0] = '\0';
    }
    m->data = reinterpret_cast<double *>(entries);

    // A short line leaves its last entries empty; the rest of a cut word is skipped.
    int result = 0;
    std::fseek(file, 0, SEEK_SET);
    for (uint32_t r = 0; r < rows; r++) {
        line.read(file);
        const char *p = line.text;
        for (uint32_t j = 0; j < columns; j++) {
            char *entry = entries[(size_t)r * columns + j];
            while (*p == ' ' || *p == '\t') p++;
            int n = 0;
            while (!ends_word(*p) && n < width) entry[n++] = *p++;
            entry[n] = '\0';
            if (!ends_word(*p)) {
                result = 1;
                while (!ends_word(*p)) p++;
            }
        }
    }
    return result;
}

int read_X_and_y(Matrix *X, Matrix *y, FILE *file, int mode, int index)
{
    if (mode != DIM_ROW && mode != DIM_COLUMN) {
        report_error_text("Can't split off a response by mode %i: 1 is a row, 2 a column\n", mode);
        return -7;
    }
    int result = read_matrix(X, file);
    if (result != 0) return result;

    // An index outside X is refused (by the extraction, with its message) before
    // y's array is asked for: a printed matrix without rows may still claim
    // billions of columns.
    const bool by_row = mode == DIM_ROW;
    if ((uint32_t)index >= (by_row ? X->nrow : X->ncol)) return matrix_extract(X, mode, (uint32_t)index, y, 0);

    y->nrow = by_row ? X->ncol : X->nrow;
    y->ncol = 1;
    y->storage = STORAGE_REGULAR;
    if (alloc_some_doubles(&y->data, y->nrow) != 0) {
        report_error_text("Allocation for %lu data bytes failed on %s\n", (unsigned long)y->nrow, X->name);
        return -1;
    }
    result = matrix_extract(X, mode, (uint32_t)index, y, 0);
    if (result != 0) return result;

    const uint32_t rows = X->nrow, columns = X->ncol;
    const uint32_t count = by_row ? (rows - 1) * columns : rows * (columns - 1);
    double *rest;
    if (alloc_some_doubles(&rest, count) != 0) {
        report_error_text("Allocation for %lu data bytes failed on %s\n", (unsigned long)count, X->name);
        return -1;
    }
    size_t k = 0;
    for (uint32_t i = 0; i < rows && count > 0; i++)
        for (uint32_t j = 0; j < columns; j++)
            if ((by_row ? i : j) != (uint32_t)index) rest[k++] = X->data[(size_t)i * columns + j];
    if (by_row)
        X->nrow--;
    else
        X->ncol--;
    do_nothing(X->data);
    X->data = rest;
    return 0;
}
