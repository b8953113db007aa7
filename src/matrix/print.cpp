/*
 * Prints matrices on the R console, either as bare rows or in labelled blocks. print_matrix
 * settles the special cases and the displayed shape, then hands over to one of the two layouts.
 * Both fetch elements through displayed_value, which hides the storage kind and the transposition,
 * and format them with append_value into a Line before printing. Character matrices and
 * side-by-side columns have printers of their own.
 */
#include "matrix/print.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include <R.h>

namespace {

const uint32_t BLOCK_ROWS = 15;
const uint32_t BLOCK_COLUMNS = 5;

// One output line assembled before printing.  The widest line (a row label
// and five values at width 20) needs well under half of it; anything longer
// is cut rather than written past the end.
struct Line {
    char text[256];
    size_t used = 0;

    Line() { text[0] = '\0'; }

    void append(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used >= sizeof text - 1) return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(text + used, sizeof text - used, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, not what it stored. Clamping
        // to 255 keeps used on the terminating NUL after a cut, and later appends then return at
        // once.
        if (n > 0) used = std::min(used + (size_t)n, sizeof text - 1);
    }
};

// Truncation toward zero that stays defined for values no int can hold.
int truncated(double v)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

void append_value(Line &line, double v, unsigned char flags)
{
    if (flags & PRINT_INTEGER) {
        line.append(" %i ", truncated(v));
    } else {
        // One number serves as both width and precision. At 5, the value 1.5 prints as 1.50000e+00
        // after a sign blank, 12 characters, so the width never pads; at 20 it takes 27.
        const int w = (flags & PRINT_WIDE) ? 20 : 5;
        line.append("%- *.*e ", w, w, v);
    }
}

// What the display shows at (row, column): the element through its storage
// kind.  The integers of a long matrix are not shown (a packed one can't be
// told from a full one, so its array length is unknown).
bool displayed_value(const Matrix *M, uint32_t row, uint32_t column, unsigned char flags, double *v)
{
    // On false *v stays unset, so callers must test the result before using it.
    if (M->storage < STORAGE_REGULAR || M->storage > STORAGE_SYMMETRIC) return false;
    *v = (flags & PRINT_TRANSPOSE) ? matrix_element(M, column, row) : matrix_element(M, row, column);
    return true;
}

void print_plain(const Matrix *M, uint32_t rows, uint32_t columns, unsigned char flags)
{
    for (uint32_t i = 0; i < rows; i++) {
        for (uint32_t j = 0; j < columns; j++) {
            double v;
            if (displayed_value(M, i, j, flags, &v)) {
                // A fresh Line for each value means the buffer size does not limit the length of a
                // row.
                Line value;
                append_value(value, v, flags);
                Rprintf("%s", value.text);
            }
            // No wrap follows the last column, because the row's own newline comes next: 10
            // columns break after the fifth only.
            const bool more = j + 1 < columns;
            if (more && (j + 1) % BLOCK_COLUMNS == 0 && !(flags & PRINT_NO_WRAP)) Rprintf("\n");
        }
        Rprintf("\n");
    }
}

void print_labelled(const Matrix *M, uint32_t rows, uint32_t columns, unsigned char flags)
{
    // All column blocks of one group of rows come before the next group. A 20x7 matrix prints rows
    // 1-15 with columns 1-5, then with 6-7, then rows 16-20 in the same two steps. Labels are
    // 1-based, in the bracketed form read_printed_layout parses.
    for (uint32_t first_row = 0; first_row < rows; first_row += BLOCK_ROWS) {
        const uint32_t last_row = std::min(rows, first_row + BLOCK_ROWS);
        for (uint32_t first_column = 0; first_column < columns; first_column += BLOCK_COLUMNS) {
            const uint32_t last_column = std::min(columns, first_column + BLOCK_COLUMNS);
            Line header;
            header.append("     ");
            for (uint32_t j = first_column; j < last_column; j++)
                header.append("%.*s[,%lu]", 8, "        ", (unsigned long)j + 1);
            Rprintf("\n%s\n", header.text);
            for (uint32_t i = first_row; i < last_row; i++) {
                Line line;
                line.append("[%lu,]", (unsigned long)i + 1);
                for (uint32_t j = first_column; j < last_column; j++) {
                    double v;
                    if (displayed_value(M, i, j, flags, &v)) append_value(line, v, flags);
                }
                Rprintf("%s\n", line.text);
            }
        }
    }
}

}  // namespace

int print_matrix(Matrix *M, unsigned char flags)
{
    if (M == nullptr) {
        Rprintf("Can't print null matrix\n");
        return 0;
    }
    // Taken before the name and the flags are looked at, so neither affects a character matrix.
    if (M->storage == STORAGE_CHAR) return print_char_matrix(M);
    if (!(flags & PRINT_NO_NAME) && M->name[0] != '\0') Rprintf("\n%s:\n", M->name);
    if (M->data == nullptr) {
        Rprintf("-- Matrix has no data\n");
        return 0;
    }
    // The shape is swapped here and the coordinates in displayed_value; the two must agree, or
    // elements outside the matrix would be read.
    const bool transpose = flags & PRINT_TRANSPOSE;
    const uint32_t rows = transpose ? M->ncol : M->nrow;
    const uint32_t columns = transpose ? M->nrow : M->ncol;
    if (flags & PRINT_LABELLED)
        print_labelled(M, rows, columns, flags);
    else
        print_plain(M, rows, columns, flags);
    return 0;
}

int print_char_matrix(Matrix *M)
{
    if (M->data == nullptr) {
        Rprintf("-- Matrix has no data\n");
        return 0;
    }
    char **entries = char_entries(M);
    // Used as width and precision alike: with a longest entry of 6, each is right-justified in 7
    // characters, leaving a blank between neighbours.
    const int width = M->char_width + 1;
    for (uint32_t i = 0; i < M->nrow; i++) {
        for (uint32_t j = 0; j < M->ncol; j++) Rprintf("%*.*s", width, width, entries[(size_t)i * M->ncol + j]);
        Rprintf("\n");
    }
    return 0;
}

// Pairs the first a->nrow stored doubles of both arrays, whatever the column counts or storage
// kinds, so b must hold at least that many.
int print_columns(Matrix *a, Matrix *b)
{
    Rprintf("\n\t%s\t\t%s\n", a->name, b->name);
    for (uint32_t i = 0; i < a->nrow; i++) Rprintf("\t%- *e\t\t\t%- *e\n", 5, a->data[i], 5, b->data[i]);
    return 0;
}
