/*
 * Gives the shared fit variables their storage and load-time values, and derives column counts
 * from the selection states. The helpers at the end apply one membership test, so a category total
 * and its constant column describe the same set of variables. They read number_of_vars and am_i_in
 * on each call and cache nothing, so both must be set first; with no variables they return 0 or
 * false.
 */
#include "state/fit_state.h"

int verbose = 0;
int classification = 1;
int number_of_classes = 0;
int number_of_vars = 0;
int train_n = 0;
int train_n_long = 0;
int test_n = 0;
int xvals = 0;
int permute = 0;
int permute_tail = 0;
double ridge = 0.0;
double improvement = 0.0;
int k_len = 0;
int *once_out_always_out = nullptr;
double *priordata = nullptr;
int *increase = nullptr;
int *cats_in_var = nullptr;

double missing_max = -99.0;
int one = 1, zero = 0;
int Slong_TRUE = 1, Slong_FALSE = 0;
int delete_this_variable_forever = 1;
// -1: every fold's end lowers the ceiling to its own final size, so that the
// model sizes that compete are those every fold reached.
int xval_ceiling_ind = -1;
Matrix *cost = nullptr;

Matrix *training = nullptr;
Matrix *test = nullptr;
Matrix *prior = nullptr;
Matrix *misclass_mat = nullptr;
Matrix *phi = nullptr;
double **knots = nullptr;
double *missing_values = nullptr;
int *cum_cats_this_subset = nullptr;
int *am_i_in = nullptr;
Matrix *last_eigenval_mat = nullptr, *last_eigenvec_mat = nullptr;

int *xval_indices = nullptr;
int xval_lower = 0, xval_upper = 0;
int xval_ctr = 0;
int train_n_effective = 0;
int smallest_misclass_dim = 0;
int smallest_misclass_k = 0;
double smallest_misclass_error = 0.0;

int am_i_in_ctr = 0;
int current_cat_total = 0;
int currently_numeric = 0;
int currently_ordered = 0;
int orderable_cats = 0;
Matrix *best_eigenvector = nullptr;
double largest_eigenvalue = 0.0;
int largest_eigenvalue_num = 0;
Matrix *eigenval_ptr = nullptr, *eigenvec_ptr = nullptr;
int best_variable = 0;
double best_eigenvalue = 0.0;
int best_relevant_num = 0;
Matrix *best_w_inv_m_mat = nullptr;
int original_relevant_num = 0;

int use_cost = 0, theyre_the_same = 0, slots = 0, relevant_eigenvalue_num = 0, last_relevant_num = 0;
double relevant_eigenvalue = 0.0;
double eigen_tolerance = 0.0001;
char cost_file_name[80];
FILE *cost_file = nullptr;
int all_numeric = 0, all_unordered = 0;

namespace {

// An entered variable holds its order, 0 or more, and one being tried holds -1, so both pass; -2
// and -3 fail. An extra of -1 equals no index and adds nothing.
bool plays(int j, int extra) { return am_i_in[j] >= STATE_TRYING || j == extra; }

}  // namespace

int constant_columns(const int *types, int extra)
{
    bool any = false;
    for (int j = 0; j < number_of_vars; j++) {
        if (!plays(j, extra)) continue;
        if (types[j] != VAR_NUMERIC) return 0;
        any = true;
    }
    // With nothing in play this gives 0, so an empty set has no columns at all.
    return any ? 1 : 0;
}

bool ordered_in_play(const int *types, int extra)
{
    for (int j = 0; j < number_of_vars; j++)
        if (plays(j, extra) && types[j] != VAR_NUMERIC && types[j] != VAR_UNORDERED) return true;
    return false;
}

// A variable that is both in play and named by extra is still added once.
int category_columns(const int *cats, int extra)
{
    int total = 0;
    for (int j = 0; j < number_of_vars; j++)
        if (plays(j, extra)) total += cats[j];
    return total;
}

// Two numeric variables with 3 and 4 columns give 7 + 1 = 8; make either categorical and the
// result is 7.
int solution_columns(const int *cats, const int *types, int extra)
{
    return category_columns(cats, extra) + constant_columns(types, extra);
}
