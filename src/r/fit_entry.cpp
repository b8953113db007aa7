#include "r/fit_entry.h"

#include <cmath>
#include <new>

#include <R.h>

#include "classify/discriminant.h"
#include "classify/discriminant_spread.h"
#include "classify/search.h"
#include "fit/cross_validation.h"
#include "fit/fit_options.h"
#include "fit/fit_record.h"
#include "fit/fit_setup.h"
#include "fit/score_dims.h"
#include "r/input_checks.h"
#include "scoring/cached_tables.h"
#include "scoring/discriminant_scaling.h"
#include "scoring/entry_factor.h"
#include "scoring/low_rank.h"
#include "scoring/table_cache.h"
#include "scoring/work_matrices.h"
#include "state/fit_state.h"
#include "r/entry_guard.h"

namespace {

enum { STATUS_BAD_INPUT = -3, STATUS_BROKEN = -5 };

// The fit's tables and the scratch of its solutions are kept only while it
// runs; an earlier call that ended without closing (an R error) left nothing
// this one could take.
struct TableCacheScope {
    TableCacheScope() { open_table_cache(); }
    ~TableCacheScope()
    {
        close_table_cache();
        release_row_table();
        release_solution_factors();
        release_entry_factor();
        release_discriminant_scratch();
        release_work_matrices();
    }
};

// The fit's cost matrix points into this call's memory: no later call may
// find it.
struct CostScope {
    ~CostScope() { cost = nullptr; }
};

// True when the request's costs, if it has any, are finite and not negative.
bool costs_sound(const FitRequest &request, int classes)
{
    if (request.options.cost == 0) return true;
    if (request.cost == nullptr) {
        Rprintf("zelmor_fit: the options ask for costs but none are given\n");
        return false;
    }
    for (int i = 0; i < classes * classes; i++)
        if (!std::isfinite(request.cost[i]) || request.cost[i] < 0.0) {
            Rprintf("zelmor_fit: cost %d is %g, not a finite number of at least 0\n", i + 1, request.cost[i]);
            return false;
        }
    return true;
}

// The request's costs as the fit's cost matrix; false when it cannot be had.
bool set_up_cost(const FitRequest &request, int classes)
{
    if (request.options.cost == 0) return true;
    const uint32_t K = (uint32_t)classes;
    cost = make_matrix(K, K, "Cost", STORAGE_REGULAR, ALLOC_DATA);
    if (cost == nullptr) return false;
    for (uint32_t i = 0; i < K * K; i++) cost->data[i] = request.cost[i];
    return true;
}

void fit(const FitArguments &a, const FitRequest &request)
{
    const FitOptions &o = request.options;
    dim_settings = dim_settings_of(o);
    class_rule_setting = o.class_rule;
    // the R interface's costs measure the errors in another population than
    // the training rows'; the decisions stay those of the prior
    costs_divide_distances = o.cost == 0;
    cost = nullptr;
    if (!fit_input_is_sound(a) || !fit_options_sound(o, a.xvals, a.number_of_columns - 1, a.k_len, a.train_n) ||
        !costs_sound(request, a.number_of_classes)) {
        *a.status = STATUS_BAD_INPUT;
        return;
    }
    forget_fit_record();

    SearchRunScope search_run;
    TableCacheScope table_cache;
    CostScope cost_scope;
    FitWork work{};
    if (!set_up_fit(a, work) || !set_up_cost(request, a.number_of_classes)) {
        *a.status = -1;
        return;
    }
    cross_validate_and_fit(a, work, request);
    if (*a.status != 0 || o.mode == FIT_FOLDS_ONLY) return;
    try {
        keep_fit_record(work);
    } catch (const std::bad_alloc &) {
        forget_fit_record();
        Rprintf("Unable to keep the fit's results for later inspection\n");
    }
}

}  // namespace

// ord is zelmor_fit without options: the same code with ord's behaviour.
void ord(double *training_data, int *train_n_in, int *number_of_columns, double *test_data, int *test_n_in,
         void *unused5, int *predictions, double *C, double *phi_values, int *number_of_classes_in, int *xvals_in,
         int *increase_in, int *permute_in, int *permute_tail_in, double *ridge_in, double *knot_values,
         int *k_len_in, int *k_list, int *k, int *classification_in, double *improvement_in, int *cats_in_var_in,
         int *class_counts, double *misclass, void *unused24, int *once_out_always_out_in, int *prior_code,
         double *priordata_in, int *verbose_in, int *status)
{
    zelmor_fit(training_data, train_n_in, number_of_columns, test_data, test_n_in, unused5, predictions, C,
               phi_values, number_of_classes_in, xvals_in, increase_in, permute_in, permute_tail_in, ridge_in,
               knot_values, k_len_in, k_list, k, classification_in, improvement_in, cats_in_var_in, class_counts,
               misclass, unused24, once_out_always_out_in, prior_code, priordata_in, verbose_in, status, nullptr,
               nullptr, nullptr, nullptr);
}

void zelmor_fit(double *training_data, int *train_n_in, int *number_of_columns, double *test_data, int *test_n_in,
                void *, int *predictions, double *C, double *phi_values, int *number_of_classes_in, int *xvals_in,
                int *increase_in, int *permute_in, int *permute_tail_in, double *ridge_in, double *knot_values,
                int *k_len_in, int *k_list, int *k, int *classification_in, double *improvement_in,
                int *cats_in_var_in, int *class_counts, double *misclass, void *, int *once_out_always_out_in,
                int *prior_code, double *priordata_in, int *verbose_in, int *status, int *options,
                double *fold_tables, int *fold_sizes, double *costs)
{
    const FitArguments a{training_data, *train_n_in, *number_of_columns, test_data, *test_n_in, predictions, C,
                         phi_values, *number_of_classes_in, *xvals_in, increase_in, *permute_in, *permute_tail_in,
                         *ridge_in, knot_values, *k_len_in, k_list, k, *classification_in, *improvement_in,
                         cats_in_var_in, class_counts, misclass, once_out_always_out_in, *prior_code, priordata_in,
                         *verbose_in, status};
    FitRequest request;
    request.options = fit_options_from(options);
    request.fold_tables = fold_tables;
    request.fold_sizes = fold_sizes;
    request.cost = costs;
    if (!run_core_call(options == nullptr ? "ord" : "zelmor_fit", [&] { fit(a, request); })) {
        // nothing of a broken fit is kept
        forget_fit_record();
        *status = STATUS_BROKEN;
    }
}
