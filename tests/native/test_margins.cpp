/*
 * Fills the class margins M, the cross-product table W and the between-class table U for small
 * problems, and compares them with hand-worked values or with a slow calculation straight from the
 * definitions. A test describes its variables and rows in a Problem, installs it and fills; the
 * results land in the shared tables original_margin_holder, w and u, which the comparison helpers
 * then read. Comparisons must therefore come before the next fill. Tests that fill again clear w
 * first, so that it holds the sums of one fill, and a permuted fill needs column starts that are
 * already set.
 */
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "scoring/margins.h"
#include "scoring/work_matrices.h"
#include "matrix_values.h"
#include "r_double.h"
#include "scoring_problem.h"

namespace {

// The tables computed straight from their definitions.
struct Reference {
    // Row k of M holds the column sums of class k and the row after the last class holds the sums
    // over all classes; U and W are square over the columns in play.
    std::vector<int> counts;
    Rows M, U, W;
};

// With p >= 0, variable p is read from row perm[i] while the class and the other variables stay
// with row i. The fold is a half-open range of rows to leave out, so {3, 6} drops rows 3, 4 and 5.
// Codes are used as indexes unchecked, and a class without rows would divide by zero in U, so
// callers need valid codes and filled classes. No constant column is added, so a set of numeric
// variables alone would not match in size.
Reference reference(const Problem &P, int p = -1, std::vector<int> fold = {})
{
    std::vector<int> start(P.cats.size(), 0);
    int e = 0;
    for (size_t j = 0; j < P.cats.size(); j++)
        if (P.states[j] >= -1) {
            // Variables in play get adjoining blocks of columns, as wide as their categories or
            // knots. The start of a variable out of play stays 0 and is not used.
            start[j] = e;
            e += P.cats[j];
        }
    const size_t C = (size_t)P.classes;
    Reference R{std::vector<int>(C, 0), Rows(C + 1, std::vector<double>((size_t)e, 0.0)),
                Rows((size_t)e, std::vector<double>((size_t)e, 0.0)),
                Rows((size_t)e, std::vector<double>((size_t)e, 0.0))};
    for (size_t i = 0; i < P.rows.size(); i++) {
        if (!fold.empty() && (int)i >= fold[0] && (int)i < fold[1]) continue;
        std::vector<double> z((size_t)e, 0.0);
        for (size_t j = 0; j < P.cats.size(); j++) {
            if (P.states[j] < -1) continue;
            // Column 0 of a row is the class, hence j + 1.
            const double v = P.rows[(int)j == p ? (size_t)P.perm[i] : i][j + 1];
            if (P.types[j] != VAR_NUMERIC) {
                z[(size_t)start[j] + (size_t)v] = 1.0;
                continue;
            }
            // The walk ends at the first knot above the value, so knots must ascend. A hinge of
            // exactly zero passes the test and lets the walk go on.
            for (size_t q = 0; q < (size_t)P.cats[j] && v - P.knot_values[j][q] >= 0; q++)
                z[(size_t)start[j] + q] = v - P.knot_values[j][q];
        }
        const size_t k = (size_t)P.rows[i][0];
        R.counts[k]++;
        for (size_t c = 0; c < (size_t)e; c++) {
            R.M[k][c] += z[c];
            R.M[C][c] += z[c];
            // W is the sum over rows of z times its own transpose, so indicators and hinges need
            // no separate cases here.
            for (size_t r = 0; r < (size_t)e; r++) R.W[r][c] += z[r] * z[c];
        }
    }
    // U needs the finished class sums and counts, so it can't be built up inside the row loop.
    for (size_t r = 0; r < (size_t)e; r++)
        for (size_t c = 0; c < (size_t)e; c++)
            for (size_t k = 0; k < C; k++) R.U[r][c] += R.M[k][r] * R.M[k][c] / R.counts[k];
    return R;
}

// A failed ASSERT leaves just this helper, before a wrong shape could lead to a read outside the
// table; the caller still goes on to its other tables.
void expect_table(const Matrix *M, const Rows &expected, const char *what)
{
    ASSERT_EQ(M->nrow, expected.size()) << what;
    for (size_t r = 0; r < expected.size(); r++) {
        ASSERT_EQ(M->ncol, expected[r].size()) << what;
        for (size_t c = 0; c < expected[r].size(); c++)
            EXPECT_NEAR(M->data[r * M->ncol + c], expected[r][c], 1e-12) << what << " [" << r << "][" << c << "]";
    }
}

void expect_reference(const Problem &P, const Reference &R)
{
    EXPECT_EQ(P.counts, R.counts);
    expect_table(original_margin_holder, R.M, "M");
    expect_table(w, R.W, "W");
    expect_table(u, R.U, "U");
}

}  // namespace

using MarginsTest = ScoringTest;

TEST_F(MarginsTest, WorkedExample)
{
    Problem P;
    P.cats = {2};
    P.types = {VAR_UNORDERED};
    P.states = {-1};
    P.rows = {{0, 0}, {0, 1}, {1, 1}};
    P.install();
    P.fill();
    EXPECT_EQ(number_of_vars, 1);
    EXPECT_EQ(P.counts, (std::vector<int>{2, 1}));
    expect_table(original_margin_holder, {{1, 1}, {0, 1}, {1, 2}}, "M");
    expect_table(w, {{1, 0}, {0, 2}}, "W");
    // Class 0 has two rows and margins (1, 1), class 1 has one row and margins (0, 1). The
    // off-diagonal is 1*1/2 + 0*1/1 = 0.5 and the last cell 1*1/2 + 1*1/1 = 1.5.
    expect_table(u, {{0.5, 0.5}, {0.5, 1.5}}, "U");
    EXPECT_EQ(rdouble::output(), "");
}

// Knots 1, 3, 5: 4 gives hinges (3, 1, 0), 3 sits on a knot (2, 0, 0), 0.5 adds nothing.
TEST_F(MarginsTest, HingeWalk)
{
    Problem P;
    P.cats = {2, 3};
    P.types = {VAR_UNORDERED, VAR_NUMERIC};
    P.states = {0, -1};
    P.knot_values = {{}, {1, 3, 5}};
    P.rows = {{0, 0, 4.0}, {1, 1, 0.5}, {1, 0, 3.0}};
    P.install();
    P.fill();
    expect_table(original_margin_holder, {{1, 0, 3, 1, 0}, {1, 1, 2, 0, 0}, {2, 1, 5, 1, 0}}, "M");
    // Columns 0 and 1 are the categories, 2 to 4 the hinges. The values 4 and 3 both come with
    // category 0, so the first hinge gives 3 + 2 = 5 against that category and 9 + 4 = 13 against
    // itself. The row with 0.5 leaves just the 1 on the diagonal of category 1.
    expect_table(w,
                 {{2, 0, 5, 1, 0}, {0, 1, 0, 0, 0}, {5, 0, 13, 3, 0}, {1, 0, 3, 1, 0}, {0, 0, 0, 0, 0}},
                 "W");
}

// A zero hinge does not end the walk: with a repeated knot the later knots still count.
TEST_F(MarginsTest, ValueOnAKnotWalksOn)
{
    Problem P;
    P.cats = {3};
    P.types = {VAR_NUMERIC};
    P.states = {-1};
    P.knot_values = {{1, 3, 3}};
    P.rows = {{0, 3.0}, {1, 3.0}};
    P.install();
    P.fill();
    // the fills leave the all-numeric set's constant column (the last) to the solution
    expect_table(original_margin_holder, {{2, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}}, "M");
    // Both rows have the hinge 3 - 1 = 2 at the first knot, so the corner is 4 + 4 = 8.
    expect_table(w, {{8, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, "W");
}

TEST_F(MarginsTest, MixedVariablesMatchTheDefinitions)
{
    // Entry j of an order is the base variable that moves to position j, so indicator and hinge
    // blocks meet in different orders. The states are not moved and stay with their positions.
    for (std::vector<int> order : {std::vector<int>{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(order));
        Problem base = mixed(), P = base;
        for (size_t j = 0; j < 3; j++) {
            const size_t from = (size_t)order[j];
            P.cats[j] = base.cats[from];
            P.types[j] = base.types[from];
            P.knot_values[j] = base.knot_values[from];
            for (size_t i = 0; i < P.rows.size(); i++) P.rows[i][j + 1] = base.rows[i][from + 1];
        }
        P.install();
        P.fill();
        expect_reference(P, reference(P));
        // The two triangles must be exactly equal, which is stricter than the tolerance of the
        // table comparison.
        for (uint32_t r = 0; r < w->nrow; r++)
            for (uint32_t c = 0; c < r; c++) EXPECT_EQ(w->data[r * w->ncol + c], w->data[c * w->ncol + r]);
    }
}

// Two categorical variables: count diagonals, the cross-table between them.
TEST_F(MarginsTest, TwoCategoricalVariables)
{
    Problem P;
    P.cats = {2, 3};
    P.types = {VAR_UNORDERED, VAR_UNORDERED};
    P.states = {0, -1};
    P.rows = {{0, 0, 2}, {0, 1, 0}, {1, 0, 2}, {1, 1, 1}, {0, 0, 0}};
    P.install();
    P.fill();
    // Category 0 of the first variable meets code 2 of the second in two rows and code 0 in one,
    // which gives the 1, 0, 2 in the first row. Within one variable the off-diagonals are zero
    // because a row has a single code there.
    expect_table(w,
                 {{3, 0, 1, 0, 2}, {0, 2, 1, 1, 0}, {1, 1, 2, 0, 0}, {0, 1, 0, 1, 0}, {2, 0, 0, 0, 2}},
                 "W");
}

// Variables out of play contribute nothing; their start copies the entry before.
TEST_F(MarginsTest, ColumnStartsSkipVariablesOutOfPlay)
{
    Problem P = mixed();
    P.cats.push_back(4);
    P.types.push_back(VAR_UNORDERED);
    P.states = {-2, 0, -3, -1};
    P.knot_values.push_back({});
    for (auto &r : P.rows) r.push_back(3);
    P.install();
    P.fill();
    // Variable 1 starts at 0 and has three columns; variable 2 is out of play and repeats the 0;
    // variable 3 starts after those three columns.
    EXPECT_EQ(P.starts, (std::vector<int>{0, 0, 0, 3}));
    expect_reference(P, reference(P));
}

TEST_F(MarginsTest, SingleVariableStartsAtZero)
{
    Problem P;
    P.cats = {3};
    P.types = {VAR_UNORDERED};
    P.states = {-1};
    P.rows = {{0, 2}, {1, 0}};
    P.install();
    P.fill();
    EXPECT_EQ(P.starts, std::vector<int>{0});
}

// p = 2: only variable 2 moves between rows; the starts stay as they were.
TEST_F(MarginsTest, PermutedVariableReadsThePermutedRow)
{
    Problem P = mixed();
    P.install();
    P.fill();
    const std::vector<int> starts = P.starts;
    P.perm = {3, 7, 0, 9, 1, 2, 8, 4, 6, 5};
    // Without this the permuted sums would come on top of those from the first fill.
    zero_matrix(w);
    zero_matrix(u);
    P.starts = {0, 3, 6};
    P.fill(2);
    EXPECT_EQ(P.starts, (std::vector<int>{0, 3, 6}));
    expect_reference(P, reference(P, 2));
    EXPECT_EQ(starts, P.starts);

    // the numeric variable permuted instead
    zero_matrix(w);
    P.fill(1);
    expect_reference(P, reference(P, 1));
}

TEST_F(MarginsTest, StartsOnlyReadsNoRow)
{
    Problem P = mixed();
    P.install();
    // The nines show that the call itself clears the margins, even though it reads no rows.
    for (uint32_t k = 0; k < element_count(original_margin_holder); k++) original_margin_holder->data[k] = 9;
    P.data[0] = 1e300;   // a row that would be out of range if it were read
    P.perm.clear();
    // A p of -2 asks for the column starts alone; a null permutation is acceptable because no row
    // is looked up.
    ASSERT_EQ(fill_margin_holder(original_margin_holder, nullptr, -2, P.X, P.cats.data(), P.knot_ptrs.data(),
                                 P.starts.data(), P.counts.data(), P.types.data()),
              1);
    EXPECT_EQ(P.starts, (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(P.counts, (std::vector<int>{0, 0, 0}));
    for (uint32_t k = 0; k < element_count(original_margin_holder); k++)
        EXPECT_EQ(original_margin_holder->data[k], 0.0);
}

TEST_F(MarginsTest, FoldRowsAreLeftOutOnlyDuringAFold)
{
    Problem P = mixed();
    P.install({3, 6});
    P.fill();
    expect_reference(P, reference(P, -1, {3, 6}));
    // Seven of the ten rows remain once rows 3, 4 and 5 are left out.
    EXPECT_EQ(P.counts, (std::vector<int>{4, 2, 1}));

    xval_indices = nullptr;   // the final fit: bounds still set, every row counts
    // M and U are not cleared here, yet must match the new reference: a fill replaces what they
    // held.
    zero_matrix(w);
    P.fill();
    expect_reference(P, reference(P));
}

TEST_F(MarginsTest, EmptyClassAborts)
{
    Problem P;
    P.cats = {2, 2};
    P.types = {VAR_UNORDERED, VAR_UNORDERED};
    P.states = {0, -1};
    P.rows = {{1, 0, 1}, {1, 1, 1}};
    P.install();
    // Filling the margins succeeds with class 0 empty, since nothing is divided by the class
    // counts until U is formed.
    ASSERT_EQ(fill_margin_holder(original_margin_holder, P.perm.data(), -1, P.X, P.cats.data(),
                                 P.knot_ptrs.data(), P.starts.data(), P.counts.data(), P.types.data()),
              1);
    EXPECT_EQ(fill_row_of_u_submatrices(P.X, 0, P.cats.data(), P.starts.data(), P.counts.data(),
                                        original_margin_holder),
              0);
    // Taking the output also empties it, so the later check sees nothing but the messages of
    // fill_u.
    EXPECT_EQ(rdouble::take_output(), "Number in class 0 is 0! Abort!\n");
    // fill_u returns 1 even here, so the empty class shows in the printed messages and not in its
    // result.
    EXPECT_EQ(fill_u(P.X, P.cats.data(), P.starts.data(), P.counts.data(), original_margin_holder), 1);
    EXPECT_EQ(rdouble::output(), "Number in class 0 is 0! Abort!\nNumber in class 0 is 0! Abort!\n");
}

TEST_F(MarginsTest, TracesAtHighVerbose)
{
    Problem P;
    P.cats = {1, 1};
    P.types = {VAR_UNORDERED, VAR_NUMERIC};
    P.states = {0, -1};
    P.knot_values = {{}, {1.0}};
    P.rows = {{0, 0, 3.0}, {1, 0, 2.0}};
    P.install();
    verbose = 4;
    P.fill();
    // The number after the equals sign is the running sum over the classes: at row 0, col 1, class
    // 0 gives 1 * 2 / 1 = 2 and class 1 adds 1 to reach 3. The pair row 1, col 0 is not traced.
    EXPECT_EQ(rdouble::take_output(),
              "Row 0, col 0, class 0, adding 1.000000 * 1.000000 / 1 = 1.000000\n"
              "Row 0, col 0, class 1, adding 1.000000 * 1.000000 / 1 = 2.000000\n"
              "Row 0, col 1, class 0, adding 1.000000 * 2.000000 / 1 = 2.000000\n"
              "Row 0, col 1, class 1, adding 1.000000 * 1.000000 / 1 = 3.000000\n"
              "Row 1, col 1, class 0, adding 2.000000 * 2.000000 / 1 = 4.000000\n"
              "Row 1, col 1, class 1, adding 1.000000 * 1.000000 / 1 = 5.000000\n");
    // The numeric variable permuted: row 0 reads 2.0 from row 1, row 1 reads 0.5
    // from row 0 and adds nothing; the self-block trace shows row 0's own value.
    verbose = 5;
    zero_matrix(w);
    // Rows have three entries, so index 2 is the numeric value of row 0.
    P.data[2] = 0.5;
    P.perm = {1, 0};
    ASSERT_EQ(fill_w(P.X, P.knot_ptrs.data(), P.cats.data(), P.starts.data(), original_margin_holder, 1,
                     P.perm.data(), P.types.data()),
              1);
    EXPECT_EQ(rdouble::take_output(),
              "0: Adding obs - knot 0 (1.000000) to spot 0 1 giving 1.000000\n"
              "Obs 0 is 0.500000, minus knot 1 0 -- 1.000000 -- gives 1.000000\n"
              "0: Adding 1.000000 * 1.000000 = 1.000000 to spot 1 1, giving 1.000000\n");
}

// Codes outside their ranges would address outside the tables: a row with a
// bad class counts nowhere, a bad category adds nothing for its variable.
TEST_F(MarginsTest, CodesOutOfRangeCountNowhere)
{
    Problem P;
    P.cats = {2, 2};
    P.types = {VAR_UNORDERED, VAR_UNORDERED};
    P.states = {0, -1};
    // Rows 2 and 3 have a bad class and drop out whole. Rows 4 and 5 each have one bad category
    // but still count for their class and for their other variable.
    P.rows = {{0, 0, 1}, {1, 1, 0}, {5, 1, 1}, {-1, 0, 0}, {1, 7, 1}, {0, 1, -3}};
    P.install();
    P.fill();
    EXPECT_EQ(P.counts, (std::vector<int>{2, 2}));
    // Class 1 has two rows, but its first block sums to 1 because the code 7 added nothing there.
    expect_table(original_margin_holder, {{1, 1, 0, 1}, {0, 1, 1, 1}, {1, 2, 1, 2}}, "M");
    expect_table(w, {{1, 0, 0, 1}, {0, 2, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 2}}, "W");
}

// The row-by-row W and the traced block walk give the same bits, with a
// permuted variable, a fold and values on and between knots.
TEST_F(MarginsTest, RowsAndTracedWalkAgreeBitForBit)
{
    // The cases are no permutation, a permuted numeric variable and a permuted category-coded one.
    for (int p : {-1, 1, 2}) {
        Problem P = mixed();
        P.cats = {3, 3, 2, 4};
        P.types = {VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING, VAR_NUMERIC};
        P.states = {0, -1, 1, 2};
        P.knot_values = {{}, {1, 3, 5}, {}, {0.1, 0.2, 0.7, 0.9}};
        const double second[] = {0.3, 0.15, 1.0, 0.95, 0.0, 0.7, 0.41, 0.2, 0.88, 0.5};
        for (size_t i = 0; i < P.rows.size(); i++) P.rows[i].push_back(second[i]);
        P.install({2, 4});
        P.perm = {3, 1, 0, 2, 9, 8, 7, 6, 5, 4};
        P.fill();   // the column starts; a permuted fill keeps them
        zero_matrix(w);
        zero_matrix(u);
        P.fill(p);
        const std::vector<double> by_rows = contents(w);
        // At this level fill_w takes the traced walk; the fill before it ran untraced, and its W
        // was copied out because w is about to be cleared.
        verbose = 5;
        zero_matrix(w);
        ASSERT_EQ(fill_w(P.X, P.knot_ptrs.data(), P.cats.data(), P.starts.data(), original_margin_holder, p,
                         P.perm.data(), P.types.data()),
                  1);
        verbose = 0;
        rdouble::take_output();
        ASSERT_EQ(element_count(w), by_rows.size());
        // Sums of values such as 0.1 depend on the order of addition, so changing that order in
        // one walk can fail here while the tolerance checks elsewhere still pass.
        EXPECT_TRUE(same_bits(contents(w), by_rows)) << p;
    }
}
