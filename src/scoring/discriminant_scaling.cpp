#include "scoring/discriminant_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <R.h>

#include "state/fit_state.h"
#include "matrix/copy.h"
#include "matrix/elementwise.h"
#include "matrix/multiply.h"
#include "matrix/sweep.h"
#include "scoring/class_space.h"
#include "scoring/entry_factor.h"
#include "scoring/low_rank.h"
#include "scoring/work_matrices.h"

int *basis_index_list = nullptr;
int basis_index_count = 0;
Matrix *reduced_w = nullptr;
Matrix *inverse_product = nullptr;
Matrix *class_sum_block = nullptr;
Matrix *class_space = nullptr;

namespace {

bool usable(const Matrix *M) { return M != nullptr && M->data != nullptr; }

int next_in_play(int after, int variables)
{
    for (int v = after + 1; v < variables; v++)
        if (am_i_in[v] >= STATE_TRYING) return v;
    return variables;
}

// The kept columns in increasing order: every column but the first one of
// each variable in play after the first.
bool make_index_list(int count, int variables)
{
    do_nothing(basis_index_list);
    basis_index_list = nullptr;
    basis_index_count = 0;
    int *list;
    if (alloc_some_ints(&list, (uint32_t)count) != 0) return false;
    int dropped = next_in_play(next_in_play(-1, variables), variables);
    int column = 0;
    for (int slot = 0; slot < count; slot++) {
        list[slot] = column++;
        while (dropped < variables && column == cum_cats_this_subset[dropped]) {
            column++;
            dropped = next_in_play(dropped, variables);
        }
    }
    basis_index_list = list;
    basis_index_count = count;
    return true;
}

// matrix_copy_portion takes a count below 1 for "all of the source"; an empty
// block has nothing to copy.
void copy_block(Matrix *destination, Matrix *source, int nrows, int *rows, int ncols, int *cols)
{
    if (nrows > 0 && ncols > 0) matrix_copy_portion(destination, source, nrows, rows, ncols, cols);
}

// The scaling's own matrices, kept from one solution to the next: each
// unpermuted solution reshapes them.
struct KeptMatrix {
    Matrix record{};
    std::vector<double> data;
};
KeptMatrix kept_reduced_w, kept_inverse_product, kept_class_sum_block, kept_class_space;

Matrix *shaped(KeptMatrix &kept, int nrow, int ncol)
{
    // an empty one still has an array, as usable() asks
    kept.data.resize(std::max<size_t>((size_t)nrow * (size_t)ncol, 1));
    kept.record = Matrix{};
    kept.record.nrow = (uint32_t)nrow;
    kept.record.ncol = (uint32_t)ncol;
    kept.record.storage = STORAGE_REGULAR;
    std::snprintf(kept.record.name, sizeof kept.record.name, "%s", "No Name");
    kept.record.data = kept.data.data();
    return &kept.record;
}

// Scratch kept from one solution to the next: the right-hand sides of the
// factor solves, LAPACK's work space and a copy of W for the treatments that
// work on one.
std::vector<double> kept_rhs, kept_work;
std::vector<double> kept_copy_data;
Matrix kept_copy_record;

Matrix *kept_copy_of(const Matrix *M)
{
    kept_copy_data.assign(M->data, M->data + element_count(M));
    kept_copy_record = *M;
    kept_copy_record.data = kept_copy_data.data();
    std::snprintf(kept_copy_record.name, sizeof kept_copy_record.name, "%s", "Temp w");
    return &kept_copy_record;
}

// W inv M' on the kept columns into inverse_product (columns x classes):
// with the solution's factor of W + ridge I, or, when W + ridge I is not
// positive definite, through the inverse that reports why it fails.
int true_inverse_product(Matrix *block, int candidate, const SolutionLayout &layout)
{
    LowRankScratch &scratch = solution_factors.scratch;
    if (factor_solution(block, ridge, candidate, layout.starts, layout.cats, layout.constant, layout.vouched,
                        scratch) == 0) {
        // class_sum_block (classes x columns, row-major) is M' column-major
        const int e = (int)block->nrow, C = (int)class_sum_block->nrow;
        kept_rhs.assign(class_sum_block->data, class_sum_block->data + (size_t)e * C);
        solve_factored(scratch, kept_rhs.data(), C);
        for (int i = 0; i < e; i++)
            for (int k = 0; k < C; k++) inverse_product->data[(size_t)i * C + k] = kept_rhs[(size_t)k * e + i];
        return 1;
    }
    Matrix *inverse = kept_copy_of(block);
    if (ridge > 0) matrix_ridge(inverse, ridge);
    const int status = matrix_invert(inverse, nullptr, 0);
    if (status >= 0) matrix_multiply(inverse, class_sum_block, inverse_product, TRANSPOSE_SECOND);
    return status;
}

}  // namespace

int do_the_discriminant_thing(int permutation_number, Matrix *eigenvalues, Matrix *eigenvecs,
                              Matrix *w_inv_m, Matrix *prior_matrix, int candidate, int variables,
                              int variables_in_play, int cat_total, int reduced_basis, int *types)
{
    const SolutionLayout layout{cats_in_var, cum_cats_this_subset, constant_columns(types) == 1, false, false};
    return discriminant_scaling(permutation_number, eigenvalues, eigenvecs, w_inv_m, prior_matrix, candidate,
                                variables, variables_in_play, cat_total, reduced_basis, types, layout);
}

int discriminant_scaling(int permutation_number, Matrix *eigenvalues, Matrix *eigenvecs, Matrix *w_inv_m,
                         Matrix *prior_matrix, int candidate, int variables, int variables_in_play, int cat_total,
                         int reduced_basis, int *types, const SolutionLayout &layout)
{
    const int classes = number_of_classes;
    const int e = cat_total;
    const bool unpermuted = permutation_number == 0;

    if (!usable(w) || !usable(original_margin_holder)) return -1;
    int status;
    if (reduced_basis && variables_in_play > 1) {
        // below 0 only with variables of no columns (numeric ones without knots)
        const int k = std::max(0, e - variables_in_play + 1);
        if (unpermuted || basis_index_list == nullptr || class_sum_block == nullptr) {
            if (!make_index_list(k, variables)) return -1;
            reduced_w = shaped(kept_reduced_w, k, k);
            inverse_product = shaped(kept_inverse_product, k, classes);
            resize_matrix(&w_inv_m, k, classes);
            class_sum_block = shaped(kept_class_sum_block, classes, k);
        }
        if (!usable(reduced_w) || !usable(inverse_product) || !usable(w_inv_m) || !usable(class_sum_block))
            return -1;
        copy_block(reduced_w, w, k, basis_index_list, k, basis_index_list);
        copy_block(class_sum_block, original_margin_holder, classes, nullptr, k, basis_index_list);
        // the kept columns are no variable's own: no model factor to extend
        status = true_inverse_product(reduced_w, -1, SolutionLayout{nullptr, nullptr, false, false, false});
    } else {
        if (unpermuted || class_sum_block == nullptr) {
            inverse_product = shaped(kept_inverse_product, e, classes);
            resize_matrix(&w_inv_m, e, classes);
            class_sum_block = shaped(kept_class_sum_block, classes, e);
        }
        if (!usable(inverse_product) || !usable(w_inv_m) || !usable(class_sum_block)) return -1;
        copy_block(class_sum_block, original_margin_holder, classes, nullptr, e, nullptr);
        const bool known = layout.starts != nullptr && layout.cats != nullptr;
        if (candidate < 0 && unpermuted && known &&
            entry_factor_inverse_product(layout.cats, layout.starts, types, inverse_product)) {
            // the model's factor carried from the stages before
            status = 1;
        } else if (candidate < 0 || types[candidate] == VAR_NUMERIC) {
            // without the layout no model factor can be found in the tables
            status = true_inverse_product(w, known ? candidate : -1, layout);
            if (status >= 0 && candidate < 0 && unpermuted)
                keep_model_factor(solution_factors.scratch, w, ridge, layout.constant, layout.from_cache);
        } else {
            // A categorical candidate gets the diagonal treatment: its
            // reciprocal diagonal with W's other elements as they are.
            Matrix *treated = kept_copy_of(w);
            if (ridge > 0) matrix_ridge(treated, ridge);
            status = invert_diagonal(treated);
            if (status >= 0) matrix_multiply(treated, class_sum_block, inverse_product, TRANSPOSE_SECOND);
        }
    }
    if (status < 0) {
        Rprintf("Invert failed with %d\n", status);
        return -1;
    }
    if (unpermuted) matrix_copy(w_inv_m, inverse_product);

    class_space = shaped(kept_class_space, classes, classes);
    matrix_multiply(class_sum_block, inverse_product, class_space, NO_TRANSPOSE);
    kept_work.resize((size_t)3 * std::max({classes, e, 1}));
    solve_class_space(class_space, prior_matrix, eigenvalues->data, kept_work);

    matrix_copy(eigenvecs, class_space);
    divide_by_root_prior(eigenvecs, prior_matrix);
    return 1;
}

int divide_by_root_prior(Matrix *A, Matrix *P)
{
    if (P == nullptr || A->ncol == 0) return 1;
    for (uint32_t j = 0; j < A->ncol; j++) {
        const double p = P->data[j * P->ncol + j];
        if (p == 0.0) {
            Rprintf("Abort! %ldth Prior is 0!\n", (long)j);
            return 0;
        }
        const double root = std::sqrt(p);
        for (uint32_t i = 0; i < A->nrow; i++) A->data[i * A->ncol + j] /= root;
    }
    return 1;
}

int multiply_by_root_prior(Matrix *A, Matrix *P)
{
    if (P == nullptr) return 1;
    if (A->ncol != P->ncol) {
        Rprintf("Big time trouble.\n");
        return -2;
    }
    for (uint32_t j = 0; j < A->ncol; j++) {
        const double root = std::sqrt(P->data[j * P->ncol + j]);
        for (uint32_t i = 0; i < A->nrow; i++) A->data[i * A->ncol + j] *= root;
    }
    return 1;
}

void release_discriminant_scratch()
{
    for (KeptMatrix *kept : {&kept_reduced_w, &kept_inverse_product, &kept_class_sum_block, &kept_class_space})
        *kept = KeptMatrix();
    reduced_w = inverse_product = class_sum_block = class_space = nullptr;
    std::vector<double>().swap(kept_rhs);
    std::vector<double>().swap(kept_work);
    std::vector<double>().swap(kept_copy_data);
}
