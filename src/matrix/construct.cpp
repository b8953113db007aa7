/*
 * Builds Matrix records with the arrays behind them, and holds a few small helpers that clear or
 * index them. Each maker cuts the name to a ShortName, has new_record set up a record with a null
 * data pointer, and then attaches an array sized for the requested layout. When an allocation
 * fails, the maker reports it and returns null. Integer and string matrices keep their own element
 * type behind the same double pointer, so their readers must cast it back.
 */
#include "matrix/matrix.h"

#include <cstring>

#include <R.h>

namespace {

// Names longer than the record holds are cut, both in the record and in messages.
struct ShortName {
    char text[MATRIX_NAME_SIZE];
    explicit ShortName(const char *name)
    {
        // strncpy leaves no terminator when it cuts a name, so the last byte is set separately. It
        // pads shorter names with zeros, which leaves the whole buffer defined for the memcpy in
        // new_record.
        std::strncpy(text, name ? name : "", MATRIX_NAME_SIZE - 1);
        text[MATRIX_NAME_SIZE - 1] = '\0';
    }
};

Matrix *new_record(const ShortName &name, uint32_t nrow, uint32_t ncol, int storage)
{
    Matrix *M = static_cast<Matrix *>(transient_block(1, sizeof(Matrix)));
    if (M == nullptr) return nullptr;
    std::memcpy(M->name, name.text, MATRIX_NAME_SIZE);
    M->nrow = nrow;
    M->ncol = ncol;
    M->storage = storage;
    // Stays null until a maker attaches an array; with ALLOC_NONE the caller gets the record in
    // this state.
    M->data = nullptr;
    M->column_mask = nullptr;
    return M;
}

}  // namespace

Matrix *make_matrix(uint32_t nrow, uint32_t ncol, const char *name, int storage, int alloc)
{
    ShortName label(name);
    Matrix *M = new_record(label, nrow, ncol, storage);
    if (M == nullptr) {
        report_error_text("Alloc. for matrix body failed on %s\n", label.text);
        return nullptr;
    }
    if (alloc == ALLOC_NONE) return M;

    // A packed kind is sized from nrow alone, as one triangle of a square: 4 rows take 4 * 5 / 2 =
    // 10 doubles instead of 16.
    uint32_t count = storage != STORAGE_REGULAR ? nrow * (nrow + 1) / 2 : nrow * ncol;
    if (alloc_some_doubles(&M->data, count) != 0) {
        report_error_text("Allocation for %lu doubles failed on %s\n", (unsigned long)count, label.text);
        return nullptr;
    }
    if (alloc == ALLOC_ZERO)
        for (uint32_t k = 0; k < count; k++) M->data[k] = 0.0;
    return M;
}

Matrix *make_long_matrix(uint32_t nrow, uint32_t ncol, const char *name, int packed, int alloc)
{
    ShortName label(name);
    Matrix *M = new_record(label, nrow, ncol, STORAGE_LONG);
    if (M == nullptr) {
        report_error_text("Alloc. for matrix body failed on %s\n", label.text);
        return nullptr;
    }
    if (alloc == ALLOC_NONE) return M;

    // The record says STORAGE_LONG for both layouts, so the caller has to remember which one it
    // asked for.
    uint32_t count = packed ? nrow * (nrow + 1) / 2 : nrow * ncol;
    int32_t *entries;
    if (alloc_some_longs(&entries, count) != 0) {
        report_error_text("Allocation for %lu longs failed on %s\n", (unsigned long)count, label.text);
        return nullptr;
    }
    if (alloc == ALLOC_ZERO)
        for (uint32_t k = 0; k < count; k++) entries[k] = 0;
    M->data = reinterpret_cast<double *>(entries);
    return M;
}

Matrix *make_char_matrix(uint32_t nrow, uint32_t ncol, const char *name, int storage, int alloc,
                         int width)
{
    ShortName label(name);
    Matrix *M = new_record(label, nrow, ncol, storage);
    if (M == nullptr) {
        report_error_text("Allocation for char matrix body failed on %s\n", label.text);
        return nullptr;
    }
    M->char_width = width;
    if (alloc == 0) return M;

    uint32_t count = nrow * ncol;
    char **entries;
    if (alloc_some_char_ptrs(&entries, count) != 0) {
        report_error_text("Allocation for %lu pointers failed on %s\n", (unsigned long)count, label.text);
        return nullptr;
    }
    for (uint32_t k = 0; k < count; k++) {
        // One char more than the width leaves room for the terminating zero.
        if (alloc_some_chars(&entries[k], (uint32_t)width + 1) != 0) {
            report_error_text("Alloc. for %i chars failed on %s (%li)\n", width, label.text, (long)k);
            return nullptr;
        }
    }
    M->data = reinterpret_cast<double *>(entries);
    return M;
}

int zero_matrix(Matrix *M)
{
    uint32_t count = element_count(M);
    for (uint32_t k = 0; k < count; k++) M->data[k] = 0.0;
    return 1;
}

int free_matrix(Matrix *M)
{
    if (M->data != nullptr) do_nothing(M->data);
    do_nothing(M);
    return 0;
}

// Row-major and unchecked, so it suits regular storage only: with 3 columns, (1, 2) is element 5.
double gimme(Matrix *M, int i, int j) { return M->data[i * (int)M->ncol + j]; }

int g2(Matrix *M, int i, int j) { return i * (int)M->ncol + j; }

int matrix_error(const char *text)
{
    Rprintf("%s", text);
    return 0;
}
