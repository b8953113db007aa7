#include "scoring/work_matrices.h"

#include <algorithm>
#include <cstdint>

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

// A selection run remakes the whole set for every candidate; since nothing is
// freed before the call from R returns, each set gets fresh records but
// keeps the arrays of the previous set of the same run when they are large
// enough.  A run's first set starts afresh: arrays left from an earlier call
// from R are no longer valid.
enum Role {
    ROLE_W, ROLE_GLOBAL_W, ROLE_U, ROLE_GLOBAL_U, ROLE_MARGINS, ROLE_PERMUTED_MARGINS,
    ROLE_VALUES, ROLE_VECTORS, ROLE_BEST, ROLE_PERMUTED_VALUES, ROLE_PERMUTED_VECTORS,
    ROLE_W_INV_M, ROLE_BEST_W_INV_M, ROLE_COUNT
};

struct KeptArray {
    double *data;
    uint32_t capacity;
};

KeptArray kept[ROLE_COUNT];
KeptArray solver_work;   // the work space of the eigen solves, kept with the set

// A zeroed regular matrix whose array is the role's kept one when that is
// large enough.  A run's sets grow stage by stage, and an outgrown array stays
// taken until the call returns; growing at least twofold keeps what a run
// holds within twice its largest set.
Matrix *work_matrix(Role role, int nrow, int ncol, const char *name)
{
    const uint32_t count = (uint32_t)nrow * (uint32_t)ncol;
    KeptArray &array = kept[role];
    Matrix *M = make_matrix((uint32_t)nrow, (uint32_t)ncol, name, STORAGE_REGULAR, ALLOC_NONE);
    if (M == nullptr) return nullptr;
    if (array.data == nullptr || array.capacity < count) {
        const uint32_t grown = array.data == nullptr || array.capacity > UINT32_MAX / 2 ? count
                                                                                        : std::max(count, 2 * array.capacity);
        double *data;
        if (alloc_some_doubles(&data, grown) != 0) return nullptr;
        do_nothing(array.data);
        array = KeptArray{data, grown};
    }
    M->data = array.data;
    zero_matrix(M);
    return M;
}

}  // namespace

int prepare_eigen_matrices(Matrix **eigenvalues, Matrix **eigenvecs, Matrix **w_inv_m,
                           Matrix **best_w_inv_m, Matrix **permuted_eigenvalues,
                           Matrix **permuted_eigenvectors, Matrix **best_eigenvec,
                           int classification_code, int first_solution, int classes, int cat_total)
{
    if (first_solution) {
        for (KeptArray &array : kept) array = KeptArray{nullptr, 0};
        solver_work = KeptArray{nullptr, 0};
    }

    const int e = cat_total;
    w = work_matrix(ROLE_W, e, e, "W");
    global_copy_of_w = work_matrix(ROLE_GLOBAL_W, e, e, "Global W");
    u = work_matrix(ROLE_U, e, e, "U");
    global_copy_of_u = work_matrix(ROLE_GLOBAL_U, e, e, "Global U");
    original_margin_holder = work_matrix(ROLE_MARGINS, classes + 1, e, "Margin holder");
    permuted_margin_holder = work_matrix(ROLE_PERMUTED_MARGINS, classes + 1, e, "Permuted holder");

    if (classification_code == 1) {
        *eigenvalues = work_matrix(ROLE_VALUES, e, 1, "Orig. Vals");
        *eigenvecs = work_matrix(ROLE_VECTORS, e, e, "Orig. E-vecs");
        if (best_eigenvec != nullptr) *best_eigenvec = work_matrix(ROLE_BEST, 1, e, "Best EigenVec");
        *permuted_eigenvalues = work_matrix(ROLE_PERMUTED_VALUES, e, 1, "EigenReal");
        *permuted_eigenvectors = work_matrix(ROLE_PERMUTED_VECTORS, e, e, "Eigenvectors");
    } else {
        *eigenvalues = work_matrix(ROLE_VALUES, classes, 1, "Orig. Vals");
        *eigenvecs = work_matrix(ROLE_VECTORS, classes, classes, "Orig. E-vecs");
        if (best_eigenvec != nullptr) *best_eigenvec = work_matrix(ROLE_BEST, 1, classes, "Best EigVec");
        *permuted_eigenvalues = work_matrix(ROLE_PERMUTED_VALUES, classes, 1, "EigenReal");
        *permuted_eigenvectors = work_matrix(ROLE_PERMUTED_VECTORS, classes, classes, "Eigenvectors");
        *w_inv_m = work_matrix(ROLE_W_INV_M, classes, classes, "W inv M");
        *best_w_inv_m = work_matrix(ROLE_BEST_W_INV_M, classes, classes, "Best W inv M");
    }
    return 1;
}

double *solver_work_space(uint32_t count)
{
    if (solver_work.data != nullptr && solver_work.capacity >= count) return solver_work.data;
    double *data;
    if (alloc_some_doubles(&data, count) != 0) return nullptr;
    do_nothing(solver_work.data);
    solver_work = KeptArray{data, count};
    return data;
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
