#include "scoring/work_matrices.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "state/fit_state.h"

Matrix *w = nullptr;
Matrix *global_copy_of_w = nullptr;
Matrix *u = nullptr;
Matrix *global_copy_of_u = nullptr;
Matrix *original_margin_holder = nullptr;
Matrix *permuted_margin_holder = nullptr;

Matrix *original_eigenvalues = nullptr;
Matrix *original_eigenvectors = nullptr;
Matrix *eigenvalues_real = nullptr;
Matrix *eigenvectors = nullptr;

namespace {

enum Role {
    ROLE_W, ROLE_GLOBAL_W, ROLE_U, ROLE_GLOBAL_U, ROLE_MARGINS, ROLE_PERMUTED_MARGINS,
    ROLE_VALUES, ROLE_VECTORS, ROLE_BEST, ROLE_PERMUTED_VALUES, ROLE_PERMUTED_VECTORS,
    ROLE_W_INV_M, ROLE_BEST_W_INV_M, ROLE_COUNT
};

// An array kept over the runs of a fit.  It comes from the C allocator, so
// that a fit's many sets and runs hold one array per role instead of piling
// up R's transient blocks until the call returns, and so that the pages of a
// large table that a solution never writes are never touched; where that
// allocator fails, R's serves (and reports a failure as R does).
struct KeptArray {
    double *data = nullptr;
    size_t capacity = 0;
    bool ours = false;    // from the C allocator: freed here
    bool clean = false;   // all zeros: nothing was handed out over it since it was made
};

void drop(KeptArray &array)
{
    if (array.ours) std::free(array.data);
    array = KeptArray();
}

// At least count doubles, zeroed when they are new.  An outgrown array is
// let go first (its contents are not kept); growing by half again keeps the
// number of new arrays of a run's growing sets small.
double *hold(KeptArray &array, size_t count)
{
    if (array.data != nullptr && array.capacity >= count) return array.data;
    const size_t grown = std::max(count, array.capacity + array.capacity / 2);
    drop(array);
    if (grown == 0) return nullptr;
    array.data = static_cast<double *>(std::calloc(grown, sizeof(double)));
    array.ours = array.data != nullptr;
    if (!array.ours) {
        if (count > UINT32_MAX || alloc_some_doubles(&array.data, (uint32_t)count) != 0) {
            array = KeptArray();
            return nullptr;
        }
        std::fill(array.data, array.data + count, 0.0);
    }
    array.capacity = array.ours ? grown : count;
    array.clean = true;
    return array.data;
}

struct WorkTable {
    KeptArray array;
    Matrix record{};
    bool pending = false;   // its elements are to be zeroed before a solution first writes it
};

WorkTable tables[ROLE_COUNT];
KeptArray solver_work;   // the work space of the eigen solves

// When a role's elements are zeroed.  The large tables are left to the
// solutions that use them, so that the pages a solution never writes are
// never touched: W is zeroed before a solution fills it (at once in a run's
// first set), U and its copies only for a solution that forms U (the
// low-rank ones never do), and the eigenvectors are written whole by the
// solutions that give them (the discriminant scaling's, classes x classes,
// come zeroed).
enum class Zeroed { at_once, w, dense, never };

Zeroed zeroed_when(Role role, int classification_code)
{
    switch (role) {
    case ROLE_W: return Zeroed::w;
    case ROLE_GLOBAL_W: case ROLE_U: case ROLE_GLOBAL_U: return Zeroed::dense;
    case ROLE_VECTORS: case ROLE_PERMUTED_VECTORS: return classification_code == 1 ? Zeroed::never : Zeroed::at_once;
    default: return Zeroed::at_once;
    }
}

// The role's record over its kept array, shaped nrow x ncol and zeroed as
// zeroed_when says (first: a run's first set).
Matrix *work_matrix(Role role, int nrow, int ncol, const char *name, bool first, int classification_code)
{
    WorkTable &t = tables[role];
    const size_t count = (size_t)nrow * (size_t)ncol;
    Matrix &M = t.record;
    M = Matrix{};
    M.nrow = (uint32_t)nrow;
    M.ncol = (uint32_t)ncol;
    M.storage = STORAGE_REGULAR;
    std::snprintf(M.name, sizeof M.name, "%s", name);
    t.pending = false;
    if (count == 0) {
        static double empty[1];
        M.data = empty;
        return &M;
    }
    M.data = hold(t.array, count);
    if (M.data == nullptr) return nullptr;
    const Zeroed when = zeroed_when(role, classification_code);
    if (!t.array.clean && when != Zeroed::never) {
        if (when == Zeroed::at_once || (when == Zeroed::w && first))
            std::fill(M.data, M.data + count, 0.0);
        else
            t.pending = true;
    }
    t.array.clean = false;
    return &M;
}

void zero_if_pending(Role role)
{
    WorkTable &t = tables[role];
    if (!t.pending) return;
    zero_matrix(&t.record);
    t.pending = false;
}

}  // namespace

int prepare_eigen_matrices(Matrix **eigenvalues, Matrix **eigenvecs, Matrix **w_inv_m,
                           Matrix **best_w_inv_m, Matrix **permuted_eigenvalues,
                           Matrix **permuted_eigenvectors, Matrix **best_eigenvec,
                           int classification_code, int first_solution, int classes, int cat_total)
{
    const int e = cat_total;
    const bool first = first_solution != 0;
    w = work_matrix(ROLE_W, e, e, "W", first, classification_code);
    global_copy_of_w = work_matrix(ROLE_GLOBAL_W, e, e, "Global W", first, classification_code);
    u = work_matrix(ROLE_U, e, e, "U", first, classification_code);
    global_copy_of_u = work_matrix(ROLE_GLOBAL_U, e, e, "Global U", first, classification_code);
    original_margin_holder = work_matrix(ROLE_MARGINS, classes + 1, e, "Margin holder", first, classification_code);
    permuted_margin_holder = work_matrix(ROLE_PERMUTED_MARGINS, classes + 1, e, "Permuted holder", first, classification_code);

    if (classification_code == 1) {
        *eigenvalues = work_matrix(ROLE_VALUES, e, 1, "Orig. Vals", first, classification_code);
        *eigenvecs = work_matrix(ROLE_VECTORS, e, e, "Orig. E-vecs", first, classification_code);
        if (best_eigenvec != nullptr) *best_eigenvec = work_matrix(ROLE_BEST, 1, e, "Best EigenVec", first, classification_code);
        *permuted_eigenvalues = work_matrix(ROLE_PERMUTED_VALUES, e, 1, "EigenReal", first, classification_code);
        *permuted_eigenvectors = work_matrix(ROLE_PERMUTED_VECTORS, e, e, "Eigenvectors", first, classification_code);
    } else {
        *eigenvalues = work_matrix(ROLE_VALUES, classes, 1, "Orig. Vals", first, classification_code);
        *eigenvecs = work_matrix(ROLE_VECTORS, classes, classes, "Orig. E-vecs", first, classification_code);
        if (best_eigenvec != nullptr) *best_eigenvec = work_matrix(ROLE_BEST, 1, classes, "Best EigVec", first, classification_code);
        *permuted_eigenvalues = work_matrix(ROLE_PERMUTED_VALUES, classes, 1, "EigenReal", first, classification_code);
        *permuted_eigenvectors = work_matrix(ROLE_PERMUTED_VECTORS, classes, classes, "Eigenvectors", first, classification_code);
        *w_inv_m = work_matrix(ROLE_W_INV_M, classes, classes, "W inv M", first, classification_code);
        *best_w_inv_m = work_matrix(ROLE_BEST_W_INV_M, classes, classes, "Best W inv M", first, classification_code);
    }
    return 1;
}

void zero_tables_for_solution(bool dense)
{
    zero_if_pending(ROLE_W);
    if (!dense) return;
    zero_if_pending(ROLE_U);
    zero_if_pending(ROLE_GLOBAL_U);
    zero_if_pending(ROLE_GLOBAL_W);
}

void release_work_matrices()
{
    for (WorkTable &t : tables) {
        drop(t.array);
        t.record = Matrix{};
        t.pending = false;
    }
    drop(solver_work);
}

double *solver_work_space(uint32_t count)
{
    return hold(solver_work, count);
}

void count_them_cats(int n, int *cat_total, int *ordered_count, int *numeric_count,
                     int *ordered_cats, Matrix *flags, int *types)
{
    *cat_total = *ordered_count = *numeric_count = *ordered_cats = 0;
    for (int i = 0; i < n; i++) {
        if (am_i_in[i] < STATE_TRYING) {
            flags->data[i] = 0.0;
            continue;
        }
        flags->data[i] = 1.0;
        *cat_total += cats_in_var[i];
        if (types[i] == VAR_NUMERIC) {
            (*numeric_count)++;
        } else if (types[i] != VAR_UNORDERED) {
            (*ordered_count)++;
            *ordered_cats += cats_in_var[i];
        }
    }
}

int resize_matrix(Matrix **slot, int nrow, int ncol)
{
    Matrix *M = *slot;
    if (M == nullptr) {
        *slot = make_matrix((uint32_t)nrow, (uint32_t)ncol, "No Name", STORAGE_REGULAR, ALLOC_DATA);
        return 1;
    }
    if (M->nrow == (uint32_t)nrow && M->ncol == (uint32_t)ncol) return 1;
    M->nrow = (uint32_t)nrow;
    M->ncol = (uint32_t)ncol;
    // a work matrix's record grows within its kept array
    for (WorkTable &t : tables)
        if (M == &t.record) {
            M->data = hold(t.array, (size_t)nrow * (size_t)ncol);
            t.array.clean = false;
            t.pending = false;
            return 1;
        }
    if (M->data != nullptr) do_nothing(M->data);
    alloc_some_doubles(&M->data, M->nrow * M->ncol);
    return 1;
}

void matrix_element_divide(Matrix *result, Matrix *numerator, Matrix *denominator)
{
    const uint32_t count = result->nrow * result->ncol;
    for (uint32_t k = 0; k < count; k++)
        result->data[k] = denominator->data[k] < 1e-9 ? 0.0 : numerator->data[k] / denominator->data[k];
}
