#include "scoring/work_matrices.h"

#include "fit/fit_state.h"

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

void release_array(Matrix *M)
{
    if (M != nullptr) do_nothing(M->data);
}

Matrix *work_matrix(int nrow, int ncol, const char *name)
{
    return make_matrix((uint32_t)nrow, (uint32_t)ncol, name, STORAGE_REGULAR, ALLOC_ZERO);
}

}  // namespace

int prepare_eigen_matrices(Matrix **eigenvalues, Matrix **eigenvecs, Matrix **w_inv_m,
                           Matrix **best_w_inv_m, Matrix **permuted_eigenvalues,
                           Matrix **permuted_eigenvectors, Matrix **best_eigenvec,
                           int classification_code, int first_solution, int classes, int cat_total)
{
    if (!first_solution) {
        release_array(w);
        release_array(global_copy_of_w);
        release_array(u);
        release_array(global_copy_of_u);
        release_array(original_margin_holder);
        release_array(permuted_margin_holder);
        release_array(*eigenvalues);
        release_array(*eigenvecs);
        if (best_eigenvec != nullptr) release_array(*best_eigenvec);
        release_array(*permuted_eigenvalues);
        release_array(*permuted_eigenvectors);
        if (classification_code == 0) {
            release_array(*w_inv_m);
            release_array(*best_w_inv_m);
        }
    }

    const int e = cat_total;
    w = work_matrix(e, e, "W");
    global_copy_of_w = work_matrix(e, e, "Global W");
    u = work_matrix(e, e, "U");
    global_copy_of_u = work_matrix(e, e, "Global U");
    original_margin_holder = work_matrix(classes + 1, e, "Margin holder");
    permuted_margin_holder = work_matrix(classes + 1, e, "Permuted holder");

    if (classification_code == 1) {
        *eigenvalues = work_matrix(e, 1, "Orig. Vals");
        *eigenvecs = work_matrix(e, e, "Orig. E-vecs");
        if (best_eigenvec != nullptr) *best_eigenvec = work_matrix(1, e, "Best EigenVec");
        *permuted_eigenvalues = work_matrix(e, 1, "EigenReal");
        *permuted_eigenvectors = work_matrix(e, e, "Eigenvectors");
    } else {
        *eigenvalues = work_matrix(classes, 1, "Orig. Vals");
        *eigenvecs = work_matrix(classes, classes, "Orig. E-vecs");
        if (best_eigenvec != nullptr) *best_eigenvec = work_matrix(1, classes, "Best EigVec");
        *permuted_eigenvalues = work_matrix(classes, 1, "EigenReal");
        *permuted_eigenvectors = work_matrix(classes, classes, "Eigenvectors");
        *w_inv_m = work_matrix(classes, classes, "W inv M");
        *best_w_inv_m = work_matrix(classes, classes, "Best W inv M");
    }
    return 1;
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
