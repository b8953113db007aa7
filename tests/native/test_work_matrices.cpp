/*
 * Checks how the work matrices of a fit get their shapes, when they are zeroed and how long their
 * arrays live. Slots passes its pointers to prepare_eigen_matrices, which also sets up the shared
 * globals w, u, their global copies and the two margin holders. Tests then fill matrices with a
 * nonzero value, so that a later zero proves a write, and call zero_tables_for_solution after the
 * prepare call whose shape it must clear. The last tests cover category counting, resizing,
 * guarded division and the solver's work space.
 */
#include <cmath>
#include <set>
#include <string>

#include "state/fit_state.h"
#include "scoring/work_matrices.h"
#include "r_double.h"

namespace {

// The slots start out null and keep their records between prepare calls, so calling prepare twice
// on one object is what exercises reuse.
struct Slots {
    Matrix *values = nullptr, *vectors = nullptr, *w_inv_m = nullptr, *best_w_inv_m = nullptr;
    Matrix *permuted_values = nullptr, *permuted_vectors = nullptr, *best = nullptr;

    void prepare(int classification_code, int first, int classes, int e, bool with_best = true)
    {
        // A failed ASSERT returns from this helper only, and the calling test carries on. With
        // with_best false, a null address is passed in place of the best slot.
        ASSERT_EQ(prepare_eigen_matrices(&values, &vectors, &w_inv_m, &best_w_inv_m, &permuted_values,
                                         &permuted_vectors, with_best ? &best : nullptr,
                                         classification_code, first, classes, e),
                  1);
    }
};

void expect_matrix(const Matrix *M, const char *name, uint32_t nrow, uint32_t ncol)
{
    ASSERT_NE(M, nullptr) << name;
    EXPECT_STREQ(M->name, name);
    EXPECT_EQ(M->nrow, nrow) << name;
    EXPECT_EQ(M->ncol, ncol) << name;
    EXPECT_EQ(M->storage, STORAGE_REGULAR) << name;
    // Walks the expected size, so a 4 by 4 check reads 16 elements, and stops at the first nonzero
    // one.
    for (uint32_t k = 0; k < nrow * ncol; k++) ASSERT_EQ(M->data[k], 0.0) << name << " element " << k;
}

void fill(Matrix *M, double value)
{
    for (uint32_t k = 0; k < M->nrow * M->ncol; k++) M->data[k] = value;
}

}  // namespace

using WorkMatricesTest = RTest;

// Three variables in play of 3, 2 and 4 columns, C = 2.
TEST_F(WorkMatricesTest, ShapesAndNamesFollowTheClassification)
{
    for (int code : {1, 0, 2}) {
        SCOPED_TRACE(code);
        Slots s;
        s.prepare(code, 1, 2, 9);
        expect_matrix(w, "W", 9, 9);
        expect_matrix(global_copy_of_w, "Global W", 9, 9);
        expect_matrix(u, "U", 9, 9);
        expect_matrix(global_copy_of_u, "Global U", 9, 9);
        expect_matrix(original_margin_holder, "Margin holder", 3, 9);
        expect_matrix(permuted_margin_holder, "Permuted holder", 3, 9);
        // Code 1 sizes the eigen matrices by e, here 9; codes 0 and 2 size them by the number of
        // classes, here 2.
        const uint32_t n = code == 1 ? 9 : 2;
        expect_matrix(s.values, "Orig. Vals", n, 1);
        expect_matrix(s.vectors, "Orig. E-vecs", n, n);
        expect_matrix(s.best, code == 1 ? "Best EigenVec" : "Best EigVec", 1, n);
        expect_matrix(s.permuted_values, "EigenReal", n, 1);
        expect_matrix(s.permuted_vectors, "Eigenvectors", n, n);
        if (code == 1) {
            EXPECT_EQ(s.w_inv_m, nullptr);
            EXPECT_EQ(s.best_w_inv_m, nullptr);
        } else {
            expect_matrix(s.w_inv_m, "W inv M", 2, 2);
            expect_matrix(s.best_w_inv_m, "Best W inv M", 2, 2);
        }
    }
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(WorkMatricesTest, AbsentBestSlotMakesNothing)
{
    Slots s;
    // A recognisable record in the slot, which would show a replacement or a rename by either the
    // first-set or the later-set call.
    Matrix *marker = make_matrix(1, 1, "Marker", STORAGE_REGULAR, ALLOC_ZERO);
    s.best = marker;
    s.prepare(1, 1, 2, 3, false);
    s.prepare(1, 0, 2, 3, false);
    EXPECT_EQ(s.best, marker);
    EXPECT_STREQ(marker->name, "Marker");
}

// Every call reshapes the same records over arrays kept from set to set and
// run to run: the small matrices come zeroed, and W in a run's first set;
// W, U and their copies otherwise when a solution asks for them.
TEST_F(WorkMatricesTest, LaterSetsReuseRecordsAndArrays)
{
    Slots s;
    s.prepare(1, 1, 2, 6);
    Matrix *old_w = w;
    double *w_array = w->data;
    // Stale 7s make the difference visible between a matrix that is cleared and one that merely
    // keeps its array.
    for (Matrix *M : {w, global_copy_of_w, u, global_copy_of_u, original_margin_holder, s.vectors, s.best})
        fill(M, 7.0);

    // Counted after the first set, because the 4 by 4 set needs 16 elements of W and fits in the
    // 36 already there.
    const long before = rdouble::allocation_calls();
    s.prepare(1, 0, 2, 4);
    EXPECT_EQ(rdouble::allocation_calls() - before, 0) << "nothing from R's allocator";
    EXPECT_EQ(w, old_w);
    EXPECT_EQ(w->data, w_array);
    expect_matrix(original_margin_holder, "Margin holder", 3, 4);
    expect_matrix(s.best, "Best EigenVec", 1, 4);
    EXPECT_EQ(w->data[0], 7.0) << "W is zeroed on demand";

    zero_tables_for_solution(false);
    expect_matrix(w, "W", 4, 4);
    EXPECT_EQ(u->data[0], 7.0) << "U only for a solution that forms it";
    zero_tables_for_solution(true);
    for (Matrix *M : {u, global_copy_of_u, global_copy_of_w}) expect_matrix(M, M->name, 4, 4);

    // A set drops duplicate pointers, so 11 entries prove that no two of these matrices share an
    // array.
    std::set<double *> arrays{w->data, global_copy_of_w->data, u->data, global_copy_of_u->data,
                              original_margin_holder->data, permuted_margin_holder->data, s.values->data,
                              s.vectors->data, s.best->data, s.permuted_values->data,
                              s.permuted_vectors->data};
    EXPECT_EQ(arrays.size(), 11u);

    fill(w, 7.0);
    fill(u, 7.0);
    // A new run's first set clears W at once, while U keeps its 7s until a solution asks for it.
    s.prepare(1, 1, 2, 4);
    expect_matrix(w, "W", 4, 4);
    EXPECT_EQ(u->data[0], 7.0);
    zero_tables_for_solution(true);
    expect_matrix(u, "U", 4, 4);
    release_work_matrices();
}

TEST_F(WorkMatricesTest, LargerSetsGetLargerArrays)
{
    Slots s;
    s.prepare(1, 1, 2, 3);
    fill(w, 7.0);
    // W grows from 9 to 25 elements. As this is not a first set, the zeros come from the next
    // call.
    s.prepare(1, 0, 2, 5);
    zero_tables_for_solution(false);
    expect_matrix(w, "W", 5, 5);
    for (int k = 0; k < 25; k++) w->data[k] = 1.0;   // the whole array is writable
    release_work_matrices();
}

TEST_F(WorkMatricesTest, CountThemCats)
{
    // States of -1 and above count as in play, -2 and -3 do not: 4 + 3 + 5 + 2 = 14 categories, of
    // which the increasing and decreasing variables give 5 + 2 = 7.
    int states[] = {-1, 0, 3, -2, 1, -3};
    int cats[] = {4, 3, 5, 6, 2, 7};
    int types[] = {VAR_NUMERIC, VAR_UNORDERED, VAR_INCREASING, VAR_NUMERIC, VAR_DECREASING, 1};
    am_i_in = states;
    cats_in_var = cats;
    Matrix *flags = make_matrix(1, 6, "C", STORAGE_REGULAR, ALLOC_DATA);
    fill(flags, 5.0);
    // Starting at -9 shows that the counts are set and not added to.
    int total = -9, ordered = -9, numeric = -9, ordered_cats = -9;
    count_them_cats(6, &total, &ordered, &numeric, &ordered_cats, flags, types);
    EXPECT_EQ(total, 14);
    EXPECT_EQ(numeric, 1);
    EXPECT_EQ(ordered, 2);
    EXPECT_EQ(ordered_cats, 7);
    const double expected[] = {1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(flags->data[i], expected[i]) << i;
    // The globals point at this test's local arrays, so they must be cleared before those go out
    // of scope.
    am_i_in = nullptr;
    cats_in_var = nullptr;
}

TEST_F(WorkMatricesTest, ResizeMatrix)
{
    Matrix *M = nullptr;
    EXPECT_EQ(resize_matrix(&M, 2, 3), 1);
    ASSERT_NE(M, nullptr);
    EXPECT_STREQ(M->name, "No Name");
    EXPECT_EQ(M->nrow, 2u);
    EXPECT_EQ(M->ncol, 3u);
    for (int k = 0; k < 6; k++) M->data[k] = k;

    Matrix *same = M;
    double *array = M->data;
    EXPECT_EQ(resize_matrix(&M, 2, 3), 1);
    EXPECT_EQ(M, same);
    EXPECT_EQ(M->data, array);
    for (int k = 0; k < 6; k++) EXPECT_EQ(M->data[k], k);

    // Going from 6 to 20 elements replaces the array but keeps the record, so pointers to the
    // Matrix stay good while saved data pointers do not.
    EXPECT_EQ(resize_matrix(&M, 4, 5), 1);
    EXPECT_EQ(M, same);
    EXPECT_EQ(M->nrow, 4u);
    EXPECT_EQ(M->ncol, 5u);
    EXPECT_NE(M->data, array);
    for (int k = 0; k < 20; k++) M->data[k] = 1.0;   // the whole new array is writable
}

TEST_F(WorkMatricesTest, ElementDivideGuardsSmallDenominators)
{
    Matrix *n = make_matrix(1, 4, "N", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *d = make_matrix(1, 4, "D", STORAGE_REGULAR, ALLOC_DATA);
    Matrix *r = make_matrix(1, 4, "R", STORAGE_REGULAR, ALLOC_DATA);
    // The guard compares the signed value, so -4 gives 0 and not -0.75; only 3 / 2 is really
    // divided.
    const double num[] = {3.0, 3.0, 3.0, 3.0}, den[] = {2.0, 0.0, 1e-12, -4.0};
    for (int k = 0; k < 4; k++) {
        n->data[k] = num[k];
        d->data[k] = den[k];
    }
    matrix_element_divide(r, n, d);
    EXPECT_EQ(r->data[0], 1.5);
    EXPECT_EQ(r->data[1], 0.0);
    EXPECT_EQ(r->data[2], 0.0);
    EXPECT_EQ(r->data[3], 0.0) << "every denominator below 1e-9 gives 0";
}

TEST_F(WorkMatricesTest, SolverWorkSpaceIsKept)
{
    Slots s;
    s.prepare(1, 1, 2, 3);
    double *first = solver_work_space(10);
    ASSERT_NE(first, nullptr);
    // A smaller request returns the same block; only one beyond the 10 held moves it, after which
    // the old pointer must not be used.
    EXPECT_EQ(solver_work_space(5), first);
    double *larger = solver_work_space(20);
    EXPECT_NE(larger, first);
    for (int k = 0; k < 20; k++) larger[k] = 1.0;
    s.prepare(1, 1, 2, 3);
    EXPECT_EQ(solver_work_space(20), larger) << "kept over the runs of a fit";
    release_work_matrices();
}
