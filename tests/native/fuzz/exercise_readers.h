// Every reader run on one input, shared by the fuzz target and the native
// suite's corpus regressions.  Besides not crashing, the results must agree
// with their codes: arrays as large as their shapes, words within char_width.
#ifndef ZELMOR_TESTS_EXERCISE_READERS_H
#define ZELMOR_TESTS_EXERCISE_READERS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "matrix/readers.h"

#ifndef EXERCISE_CHECK
#define EXERCISE_CHECK(condition) \
    do {                          \
        if (!(condition)) std::abort(); \
    } while (0)
#endif

namespace exercise_detail {

// Reads every element, so that an array shorter than its shape is caught.
inline double touch(const Matrix *M)
{
    double sum = 0;
    for (size_t k = 0; k < (size_t)M->nrow * M->ncol; k++) sum += M->data[k];
    return sum;
}

}  // namespace exercise_detail

inline void exercise_readers(const uint8_t *bytes, size_t size)
{
    // The text is also the control: its first byte picks the word width and the response.
    const unsigned control = size > 0 ? bytes[0] : 0;
    std::vector<char> text(bytes, bytes + size);
    FILE *file = size > 0 ? fmemopen(text.data(), size, "r") : std::tmpfile();
    if (file == nullptr) return;

    uint32_t lines = 0;
    EXERCISE_CHECK(count_lines(file, 0, &lines) == 0);
    EXERCISE_CHECK(std::ftell(file) == 0);

    // A printed matrix may claim any size; keep the runs quick.
    uint32_t rows = 0, columns = 0;
    const bool huge = get_S_format_dimension(file, &rows, &columns) == 0 &&
                      (uint64_t)rows * ((uint64_t)columns + 1) > (1u << 20);
    volatile double sink = 0;

    if (!huge) {
        std::rewind(file);
        Matrix *M = make_matrix(0, 0, "Fuzz", STORAGE_REGULAR, ALLOC_NONE);
        int result = read_matrix(M, file);
        EXERCISE_CHECK(result == 0 || result == -1 || result == -10);
        if (result == 0) {
            EXERCISE_CHECK(M->data != nullptr);
            sink = sink + exercise_detail::touch(M);
        }

        std::rewind(file);
        Matrix *X = make_matrix(0, 0, "Fuzz X", STORAGE_REGULAR, ALLOC_NONE);
        Matrix *y = make_matrix(0, 0, "Fuzz y", STORAGE_REGULAR, ALLOC_NONE);
        result = read_X_and_y(X, y, file, 1 + (int)(control % 3), (int)(control / 3 % 4) - 1);
        if (result == 0) {
            EXERCISE_CHECK(y->ncol == 1);
            sink = sink + exercise_detail::touch(X) + exercise_detail::touch(y);
        }
    }

    std::rewind(file);
    const int width = (int)(control % 7);
    Matrix *W = make_char_matrix(0, 0, "Fuzz words", STORAGE_CHAR, 0, width);
    int result = read_char_matrix(W, file);
    EXERCISE_CHECK(result == 0 || result == 1 || result == -1);
    if (result >= 0) {
        EXERCISE_CHECK(W->data != nullptr);
        for (size_t k = 0; k < (size_t)W->nrow * W->ncol; k++)
            EXERCISE_CHECK(std::strlen(char_entries(W)[k]) <= (size_t)width);
    }

    EXERCISE_CHECK(std::ftell(file) >= 0);   // still open: the readers never close it
    std::fclose(file);
}

#endif
