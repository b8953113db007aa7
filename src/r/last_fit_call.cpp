// .Call access to what the last completed fit kept: a named list, or NULL
// when no fit has completed in this session.
#include <R.h>
#include <Rinternals.h>

#include "fit/fit_record.h"
#include "r/last_fit_call.h"

namespace {

// Copies element by element into a fresh R vector, so nothing handed to R points into the record.
// The result is no longer protected on return: the caller must store it in a protected object, or
// protect it, before R allocates again. An empty vector gives a zero-length R vector, not NULL.
SEXP int_vector(const std::vector<int> &v)
{
    SEXP x = PROTECT(Rf_allocVector(INTSXP, (R_xlen_t)v.size()));
    for (size_t i = 0; i < v.size(); i++) INTEGER(x)[i] = v[i];
    UNPROTECT(1);
    return x;
}

SEXP double_vector(const std::vector<double> &v)
{
    SEXP x = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)v.size()));
    for (size_t i = 0; i < v.size(); i++) REAL(x)[i] = v[i];
    UNPROTECT(1);
    return x;
}

// An R matrix (column-major) from a row-major array.
SEXP double_matrix(const std::vector<double> &v, int rows, int columns)
{
    SEXP x = PROTECT(Rf_allocMatrix(REALSXP, rows, columns));
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++) {
            // The source runs along rows, the R matrix down columns. With 2 rows and 3 columns,
            // the element at i = 1, j = 0 is read from v[3] and written to position 1.
            const size_t from = (size_t)i * columns + j;
            // A source shorter than rows * columns fills the cells it does not reach with NA
            // instead of being read past its end; surplus elements are ignored.
            REAL(x)[(size_t)j * rows + i] = from < v.size() ? v[from] : NA_REAL;
        }
    UNPROTECT(1);
    return x;
}

SEXP scalar(int v) { return Rf_ScalarInteger(v); }

// A row-major rows x columns array as the row-major columns x rows one.
std::vector<double> transposed(const std::vector<double> &v, int rows, int columns)
{
    std::vector<double> t(v.size());
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns && (size_t)i * columns + j < v.size(); j++)
            t[(size_t)j * rows + i] = v[(size_t)i * columns + j];
    return t;
}

}  // namespace

extern "C" SEXP zelmor_last_fit(void)
{
    const FitRecord &r = last_fit;
    if (!r.kept) return R_NilValue;
    // Decides which elements are filled. Those of the other kind of fit are set to NULL, so the R
    // side finds the same names in the list after either kind.
    const bool discriminant = r.classification != 1;
    // The order here must be that of the SET_VECTOR_ELT calls below: values are stored by the
    // running index i, so a name added or moved without its call shifts every later value to a
    // wrong name.
    const char *names[] = {"xval", "folds", "ceiling", "chosen_size", "chosen_k_index", "final_size",
                           "entry_order", "substitutes", "offsets", "types", "classification", "eigenvalues",
                           "eigenvectors", "w_inv_m", "priors", "discriminant_dims", "centres", "spread",
                           "search_largest_k", "class_rule", "max_dims", "chosen_dims", "dims", "dim_scores",
                           "dim_weights", ""};
    // Protecting the list is enough for its elements, since each new vector is stored in it before
    // the next one is allocated.
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    int i = 0;
    // One row per variable and k_count * max_dims columns, so the R side needs k_count or max_dims
    // to split the columns again.
    SET_VECTOR_ELT(out, i++, double_matrix(r.xval, r.variables, r.k_count * r.max_dims));
    SET_VECTOR_ELT(out, i++, scalar(r.folds));
    SET_VECTOR_ELT(out, i++, scalar(r.ceiling));
    SET_VECTOR_ELT(out, i++, scalar(r.chosen_size));
    // The record counts this index from 0 and R from 1: a kept 0 is reported as 1.
    SET_VECTOR_ELT(out, i++, scalar(r.chosen_k_index + 1));
    SET_VECTOR_ELT(out, i++, scalar(r.final_size));
    SET_VECTOR_ELT(out, i++, int_vector(r.entry_order));
    SET_VECTOR_ELT(out, i++, double_vector(r.substitutes));
    SET_VECTOR_ELT(out, i++, int_vector(r.offsets));
    SET_VECTOR_ELT(out, i++, int_vector(r.types));
    SET_VECTOR_ELT(out, i++, scalar(r.classification));
    SET_VECTOR_ELT(out, i++, discriminant ? double_vector(r.eigenvalues) : R_NilValue);
    SET_VECTOR_ELT(out, i++,
                   discriminant ? double_matrix(r.eigenvectors, r.eigenvector_rows, r.eigenvector_columns)
                                : R_NilValue);
    SET_VECTOR_ELT(out, i++,
                   discriminant ? double_matrix(r.w_inv_m, r.w_inv_m_rows, r.w_inv_m_columns) : R_NilValue);
    // Depends on whether priors were kept, not on the kind of fit.
    SET_VECTOR_ELT(out, i++, r.priors.empty() ? R_NilValue : double_vector(r.priors));
    SET_VECTOR_ELT(out, i++, discriminant ? scalar(r.discriminant_dims) : R_NilValue);
    SET_VECTOR_ELT(out, i++,
                   discriminant ? double_matrix(r.centres, r.discriminant_classes, r.discriminant_dims) : R_NilValue);
    SET_VECTOR_ELT(out, i++,
                   discriminant ? double_matrix(r.spread, r.discriminant_dims, r.discriminant_dims) : R_NilValue);
    SET_VECTOR_ELT(out, i++, scalar(r.search_largest_k));
    SET_VECTOR_ELT(out, i++, discriminant ? double_vector(r.class_rule) : R_NilValue);
    SET_VECTOR_ELT(out, i++, scalar(r.max_dims));
    SET_VECTOR_ELT(out, i++, scalar(r.chosen_dims));
    // score vector j of the final model in column j
    SET_VECTOR_ELT(out, i++, discriminant ? R_NilValue : scalar(r.dims));
    // dim_scores holds one score vector after another, each score_width long. double_matrix
    // expects row-major input of score_width rows, hence the transposition first. With 2 dims and
    // width 3, dim_scores[3] goes to position 1 of the transposed array and from there to row 0,
    // column 1.
    SET_VECTOR_ELT(out, i++, discriminant ? R_NilValue
                                          : double_matrix(transposed(r.dim_scores, r.dims, r.score_width),
                                                          r.score_width, r.dims));
    SET_VECTOR_ELT(out, i++, discriminant ? R_NilValue : double_vector(r.dim_weights));
    UNPROTECT(1);
    return out;
}
