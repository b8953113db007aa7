#include "fit/selection.h"

#include <algorithm>
#include <vector>

#include <R.h>

#include "classify/discriminant.h"
#include "classify/search.h"
#include "state/fit_state.h"
#include "fit/criterion.h"
#include "fit/score_dims.h"
#include "fit/selection_run.h"
#include "matrix/copy.h"
#include "matrix/print.h"
#include "scoring/cached_tables.h"
#include "scoring/eigen_scores.h"
#include "scoring/entry_factor.h"
#include "scoring/missing.h"
#include "scoring/ordered.h"
#include "scoring/table_cache.h"
#include "scoring/work_matrices.h"
#include "support/interrupt.h"

namespace {

void count_in_play(SelectionRun &run)
{
    count_them_cats(run.variables, &current_cat_total, &currently_ordered, &currently_numeric, &orderable_cats,
                    run.C, run.types);
}

// Once per run, in all rows (held-out ones too).
void replace_missing_training_values(SelectionRun &run)
{
    deal_with_missing_values(training, missing_max, run.types, run.cats, missing_values);
    insert_missing_values(training, missing_max, missing_values);
    run.missing_replaced = true;
}

void prepare_set(SelectionRun &run)
{
    prepare_eigen_matrices(&original_eigenvalues, run.eigenvector_holder, run.w_inv_m_holder, &best_w_inv_m_mat,
                           &eigenvalues_real, &eigenvectors, &best_eigenvector, classification, run.first_solution,
                           run.classes, solution_width(run));
}

// The unpermuted solution of the model plus candidate l (l = -1: the model alone).
bool solve(SelectionRun &run, int l, int shuffle_length, int first_solution, Matrix *values, Matrix *vectors)
{
    if (get_a_solution(0, run.row_list, shuffle_length, l, original_margin_holder, training, run.cats, run.starts,
                       knots, run.class_counts, values, vectors, *run.w_inv_m_holder, ridge, classification,
                       run.variables, run.model_size, solution_width(run), &prior, run.prior_code, run.classes,
                       first_solution, run.discriminant_option, run.types, 0))
        return true;
    Rprintf("Panic! get_soln_result was FALSE\n");
    return false;
}

// The steps of an evaluation after the candidate's unpermuted score.
bool finish_evaluation(SelectionRun &run, int l)
{
    original_relevant_num = largest_eigenvalue_num;
    if (verbose > 3) {
        Rprintf("i: %ld Original (%ld) ", (long)l, (long)largest_eigenvalue_num);
        Rprintf(" is %f\n", run.candidate_score);
    }
    if (!always_out(run, l) && run.permute > 0 && !permuted_refits(run, l)) return false;

    run.first_solution = 0;
    if (delete_this_variable_forever == 1)
        delete_after_always_out(l);
    else
        am_i_in[l] = STATE_OUT;
    permutation_test_outcome(run, l);
    return true;
}

int next_out_after(const SelectionRun &run, int after)
{
    for (int i = after + 1; i < run.variables; i++)
        if (am_i_in[i] == STATE_OUT) return i;
    return -1;
}

bool evaluate_candidate(SelectionRun &run, int l)
{
    am_i_in[l] = STATE_TRYING;
    count_in_play(run);
    delete_this_variable_forever = 0;
    run.count = 0;

    if (run.permute < 0) {
        am_i_in[l] = STATE_OUT;
        permutation_test_outcome(run, l);
        return true;
    }

    if (run.first_solution) replace_missing_training_values(run);

    prepare_set(run);
    eigenval_ptr = original_eigenvalues;
    eigenvec_ptr = *run.eigenvector_holder;
    run.last_width = (int)eigenvec_ptr->nrow;
    run.candidate_solved = true;
    run.model_solved_last = false;
    if (!solve(run, l, run.row_count, run.first_solution, eigenval_ptr, eigenvec_ptr)) return false;

    const int R = (int)eigenval_ptr->nrow;
    run.candidate_score = solution_score(run, l, eigenval_ptr->data, R);
    run.candidate_gain = solution_gain(run.candidate_score, eigenval_ptr->data, R);
    return finish_evaluation(run, l);
}

// A candidate's unpermuted score computed apart from the work matrices,
// taken as its solution one by one would have left it: the score, or with
// the neighbour scoring the eigenvalues that give it.
bool apply_score(SelectionRun &run, int l, double score, int width, const std::vector<double> &values)
{
    delete_this_variable_forever = 0;
    run.count = 0;
    run.candidate_solved = true;
    run.model_solved_last = false;
    // the rows of its eigenvalues: a column each, or with the discriminant
    // scaling a class each
    run.last_width = classification == 1 ? width : run.classes;
    if (classification == 1) score = solution_score(run, l, values.data(), (int)values.size());
    run.candidate_gain = solution_gain(score, values.data(), (int)values.size());
    largest_eigenvalue = run.candidate_score = score;
    largest_eigenvalue_num = run.last_width - 2;
    // what its solve prints one by one (the discriminant scaling's prints
    // its own lines)
    if (classification == 1 && NAG_status != 0) Rprintf("Eigen NAG status is %li\n", (long)NAG_status);
    return finish_evaluation(run, l);
}

// The candidates of a stage from the first on, scored from the factor
// carried in entry order where it serves, the others one by one; each in
// candidate order.  Returns the last candidate, or -2 on a failure (after
// its message).
int solve_stage_by_entry_factor(SelectionRun &run, int first)
{
    // a candidate's solution columns: the model's, its own, and the constant
    // column when all are numeric (the model is the same through the stage)
    const int model_columns = category_columns(run.cats);
    bool numeric_model = true;
    for (int j = 0; j < run.variables; j++)
        if (am_i_in[j] >= STATE_TRYING && run.types[j] != VAR_NUMERIC) numeric_model = false;
    int last = first;
    std::vector<double> values;
    for (int l = first; l >= 0; l = next_out_after(run, l)) {
        double score;
        if (entry_factor_score(l, run.cats, run.types, &score, values)) {
            const int width = model_columns + run.cats[l] + (numeric_model && run.types[l] == VAR_NUMERIC ? 1 : 0);
            if (!apply_score(run, l, score, width, values)) return -2;
        } else if (!evaluate_candidate(run, l)) {
            return -2;
        }
        last = l;
    }
    return last;
}

int best_candidate(const SelectionRun &run)
{
    int best = -1;
    for (int i = 0; i < run.variables; i++) {
        if (am_i_in[i] != STATE_OUT || !(run.scores[i] > -1.0)) continue;
        if (best < 0 || run.scores[i] > run.scores[best]) best = i;
    }
    return best;
}

bool stage_stops(const SelectionRun &run, int best)
{
    if (best < 0) return true;
    if (run.permute != 0) return run.permuted_maximum > run.scores[best];
    return run.gains[best] - run.previous_score < run.improvement;
}

// The scores of the new model: the eigenvector of the second-largest
// eigenvalue, the largest being the constant's.
void take_model_scores(const SelectionRun &run)
{
    Matrix *vectors = *run.eigenvector_holder;
    const int R = (int)vectors->nrow;
    if (R < 1) return;
    matrix_extract(vectors, DIM_ROW, (uint32_t)score_row_of(R), best_eigenvector, 0);
}

// Adds the error rates of one classification into the table's columns of
// dimension count d.
void add_error_rates(SelectionRun &run, int d)
{
    Matrix *results = run.xval_results;
    double *row = results->data + (size_t)(run.model_size - 1) * results->ncol + (size_t)(d - 1) * run.k_count;
    for (int j = 0; j < run.k_count; j++) row[j] += run.error_rates[j];
}

bool classify_by_neighbours_in(SelectionRun &run, const double *scores, const ScoreDims *dims)
{
    if (!classify_records(&Slong_FALSE, training, training, run.C, run.k_list, &run.k_count, &Slong_TRUE,
                          const_cast<double *>(scores), run.cats, run.starts, knots, run.cost, &run.prior_code,
                          run.prior, run.error_rates, nullptr, &Slong_FALSE, nullptr, &xval_lower, &xval_upper,
                          xval_indices, run.types, &number_of_classes, &verbose, nullptr, false, dims)) {
        Rprintf("Panic! do_nn_result was FALSE!\n");
        return false;
    }
    return true;
}

// The held-out rows classified with the new model in every dimension count
// of the table; a count above the model's dimensions classifies as its
// largest one.
bool classify_new_model(SelectionRun &run)
{
    std::fill(run.error_rates, run.error_rates + run.k_count, 0.0);
    if (classification != 1) {
        do_discriminant(training, original_eigenvalues, *run.eigenvector_holder, *run.w_inv_m_holder, run.cats,
                        run.starts, run.model_size, run.variables, knots, run.cost, run.prior, run.error_rates,
                        misclass_mat, run.discriminant_option);
        add_error_rates(run, 1);
        return true;
    }
    const int most = dim_settings.max_dims;
    if (most <= 1) {
        if (!classify_by_neighbours_in(run, best_eigenvector->data, nullptr)) return false;
        add_error_rates(run, 1);
        return true;
    }
    std::vector<double> scores, weights;
    const int d = take_score_dims(original_eigenvalues, *run.eigenvector_holder, most, dim_settings.weighting,
                                  scores, weights);
    // the first dimension as the ordered step left it
    std::copy(best_eigenvector->data, best_eigenvector->data + element_count(best_eigenvector), scores.begin());
    // every count of the model's dimensions in one search
    std::vector<double> rates((size_t)run.k_count * d);
    ScoreDims dims{d, (size_t)(*run.eigenvector_holder)->ncol, weights.data()};
    dims.every_count = true;
    double *own = run.error_rates;
    run.error_rates = rates.data();
    const bool done = classify_by_neighbours_in(run, scores.data(), &dims);
    run.error_rates = own;
    if (!done) return false;
    for (int j = 1; j <= most; j++) {
        const double *from = rates.data() + (size_t)(std::min(j, d) - 1) * run.k_count;
        std::copy(from, from + run.k_count, run.error_rates);
        add_error_rates(run, j);
    }
    return true;
}

// The next stage's candidates each need their W block with the variable just
// added: one pass over the rows sums them all.
void prefill_stage(const SelectionRun &run, int added)
{
    std::vector<int> candidates;
    for (int i = 0; i < run.variables; i++)
        if (am_i_in[i] == STATE_OUT) candidates.push_back(i);
    prefill_w_blocks(training, knots, run.cats, run.types, added, candidates);
}

enum class Added { error, quit, next_stage };

Added add_variable(SelectionRun &run, int b)
{
    if (verbose > 1) Rprintf("\t\t*** Okay; %ld is always in: improvement %f!\n", (long)b,
                             run.gains[b] - run.previous_score);
    run.previous_score = run.gains[b];
    am_i_in[b] = am_i_in_ctr++;
    run.entered_columns += free_columns(run.cats[b], run.types[b]);
    count_in_play(run);

    // Without scored candidates (negative permute) this is the run's first
    // solution: a missing code must not reach the margins as a category.
    if (!run.missing_replaced) replace_missing_training_values(run);
    prepare_set(run);
    const bool entered = run.permute == 0 && enter_into_entry_factor(b, run.cats, run.types, ridge);
    const bool carried = entered && classification == 1 &&
                         entry_factor_model_solution(run.cats, run.starts, run.types, original_eigenvalues,
                                                     *run.eigenvector_holder);
    if (!carried && !solve(run, -1, train_n, 0, original_eigenvalues, *run.eigenvector_holder)) return Added::error;
    run.model_solved_last = true;
    run.model_log_wilks =
        log_wilks(original_eigenvalues->data, (int)original_eigenvalues->nrow, dim_settings.max_dims);

    take_model_scores(run);
    if (run.first_solution) print_matrix(best_eigenvector, PRINT_LABELLED);
    if (currently_ordered > 0) {
        double scratch = 0.0;
        add_ordered_variable(&scratch, b, run.model_size, run.cats, best_eigenvector, run.types);
    }
    if (run.model_size == run.quit_dim) {
        if (verbose > 1) Rprintf("Quitting because quit dim = dim = %i\n", run.model_size);
        return Added::quit;
    }
    if (run.xval_results != nullptr && !classify_new_model(run)) return Added::error;
    return Added::next_stage;
}

void update_ceiling(const SelectionRun &run)
{
    if (run.loop_number == 0)
        *run.ceiling = run.model_size;
    else if (xval_ceiling_ind == -1 && run.model_size < *run.ceiling)
        *run.ceiling = run.model_size;
}

// A run told to stop at a size that ends below it (the final run) leaves
// the entered model, not the candidate it just rejected, in the C row and
// the scoring matrices: the model is solved once more on all rows.  An empty
// model has nothing to solve; its C row is all zeros.
bool settle_on_entered_model(SelectionRun &run)
{
    if (run.quit_dim <= 0 || run.model_solved_last) return true;
    count_in_play(run);
    if (current_cat_total == 0) return true;
    prepare_set(run);
    if (!solve(run, -1, train_n, 0, original_eigenvalues, *run.eigenvector_holder)) return false;
    run.model_solved_last = true;
    take_model_scores(run);
    return true;
}

int finish(void)
{
    get_a_solution(0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   0.0, classification, 0, 0, 0, nullptr, 0, 0, 0, 0, nullptr, 1);
    return 1;
}

}  // namespace

int solution_width(const SelectionRun &run) { return solution_columns(run.cats, run.types, -1); }

// Every solution holds the constant (a categorical variable's indicators, or
// the constant column), whose eigenvalue is the largest: the score is taken
// from the eigenvalues below it (criterion.h), or with the discriminant
// scaling it is the sum of all but the largest.
double solution_gain(double score, const double *v, int R)
{
    if (classification != 1 || dim_settings.criterion == CRITERION_LARGEST) return score;
    return R >= 2 ? v[R - 2] : 0.0;
}

double solution_score(const SelectionRun &run, int l, const double *v, int R)
{
    double score;
    largest_eigenvalue_num = R - 2;
    if (classification == 1) {
        int columns = 0;
        if (dim_settings.criterion == CRITERION_CHANCE)
            columns = run.entered_columns + (l >= 0 && am_i_in[l] < 0 ? free_columns(run.cats[l], run.types[l]) : 0);
        score = candidate_criterion(v, R, dim_settings.criterion, dim_settings.max_dims, train_n_effective,
                                    run.classes, columns, l >= 0 ? free_columns(run.cats[l], run.types[l]) : 0,
                                    run.model_log_wilks);
    } else {
        score = 0.0;
        for (int j = 0; j < R; j++) score += v[j];
        if (R >= 1) score -= v[R - 1];
    }
    largest_eigenvalue = score;
    return score;
}

int get_sequence_of_solutions(int quit_dim, int number_of_vars_in, int permute_in, int row_count, int *row_list,
                              double improvement_in, int k_len_in, int *k_list, int *cats, int *starts, Matrix *C,
                              Matrix **eigenvector_holder, Matrix **w_inv_m_holder, int *class_counts,
                              int loop_number, Matrix *xval_results, int *ceiling, Matrix *cost_in, Matrix *prior_in,
                              int prior_code, int classes, double *error_rates, int discriminant_option, int *types,
                              int *deletion_switch)
{
    SelectionRun run{quit_dim, number_of_vars_in, permute_in, row_count, row_list, improvement_in, k_len_in, k_list,
                     cats, starts, C, eigenvector_holder, w_inv_m_holder, class_counts, loop_number, xval_results,
                     ceiling, cost_in, prior_in, prior_code, classes, error_rates, discriminant_option, types,
                     deletion_switch,
                     nullptr, nullptr, 1, 0.0, 0.0, 0.0, 1, -1.0, -1, 0, false, false, false, 0, 0.0};
    if (alloc_some_doubles(&run.scores, (uint32_t)std::max(run.variables, 0)) != 0 ||
        alloc_some_doubles(&run.gains, (uint32_t)std::max(run.variables, 0)) != 0)
        return 0;

    // A run may follow changes that no later check would see.
    forget_cached_tables();
    forget_entry_factor();
    am_i_in_ctr = 0;
    for (int i = 0; i < run.variables; i++) {
        am_i_in[i] = STATE_OUT;
        run.scores[i] = run.gains[i] = -1.0;
    }

    bool checking = false;   // true: the candidate goes to the check without a search
    for (;;) {
        if (!checking) {
            const int next = next_out_after(run, run.candidate);
            if (next >= 0) {
                run.candidate = next;
                checking = true;
                continue;
            }
            // The stage is complete: the pick.
            const int best = best_candidate(run);
            if (classification == 1 && run.candidate_solved && run.model_size == run.last_width)
                run.previous_score = -2.0;
            if (stage_stops(run, best)) {
                if (verbose > 1) Rprintf("That's it; we're done, no new additions!\n");
                run.model_size--;
                update_ceiling(run);
                return settle_on_entered_model(run) ? finish() : 0;
            }
            const Added added = add_variable(run, best);
            if (added == Added::error) return 0;
            if (added == Added::quit) return finish();
            prefill_stage(run, best);
            run.candidate = next_out_after(run, -1);
            run.model_size++;
            run.permuted_maximum = -1.0;
            checking = true;
            continue;
        }

        // The check before an evaluation.
        checking = false;
        if (run.candidate < 0) {
            run.model_size--;
            update_ceiling(run);
            if (verbose > 1) Rprintf("No new i; let's break, baby\n");
            return settle_on_entered_model(run) ? finish() : 0;
        }
        if (run.loop_number != 0 && run.model_size > *run.ceiling) {
            if (verbose > 1) Rprintf("Reached ceiling on loop %ld\n", (long)run.loop_number);
            return settle_on_entered_model(run) ? finish() : 0;
        }
        if (user_interrupted()) return 0;
        const bool first_of_stage = run.candidate == next_out_after(run, -1);
        if (first_of_stage && run.permute == 0 && am_i_in_ctr > 0 &&
            entry_factor_ready_for_stage(run.cats, run.types)) {
            const int last = solve_stage_by_entry_factor(run, run.candidate);
            if (last == -2) return 0;
            run.candidate = last;
            continue;
        }
        if (!evaluate_candidate(run, run.candidate)) return 0;
    }
}
