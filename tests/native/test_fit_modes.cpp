// The R interface's fitting entry: folds only, then the final run at a
// caller's choice, give what ord gives in one call.
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fit/fit_options.h"
#include "fit/fit_record.h"
#include "state/fit_state.h"
#include "fit_call.h"
#include "r_double.h"

namespace {

// Builds the option vector that run() hands to the fitting entry: zeros first, then the defaults
// that are not zero, then the pairs given, so a test names just the slots it is about. The pairs
// are applied in order, and a slot given twice keeps its last value.
std::vector<int> options(std::initializer_list<std::pair<int, int>> given)
{
    std::vector<int> slots(OPT_SLOTS, 0);
    slots[OPT_LENGTH] = OPT_SLOTS;
    // A last fold of -1 runs through the last fold, as the cost test relies on. A ceiling of -1
    // means no earlier fold has set one; folds accept it, the final run alone refuses it.
    slots[OPT_LAST_FOLD] = slots[OPT_CEILING] = slots[OPT_ADVANCE_STREAM] = -1;
    // These slots start at 1 because 0 can be out of range, as it is for OPT_MAX_DIMS. A refusal
    // case can then spoil one slot without tripping the check of another.
    slots[OPT_SIZE] = slots[OPT_MAX_DIMS] = slots[OPT_DIM_WEIGHT] = slots[OPT_DIMS] = 1;
    for (auto [slot, value] : given) slots[(size_t)slot] = value;
    return slots;
}

// What one folds-only call gives back. The tables hold one block per fold, each sizes x k with the
// size running fastest; sizes has one entry per fold; types are the variable types as the last
// fold left them.
struct Folds {
    std::vector<double> tables;
    std::vector<int> sizes, types;
    std::string lines;
};

// Folds first .. last of f, from its types, in one call.
Folds run_folds(FitCall f, int first, int last, int ceiling, bool ordered_ran)
{
    // Both ends count: folds 0 to 2 are three folds, and f to f is one.
    const int count = last - first + 1;
    Folds out;
    // One cell per variable, k and fold: three variables, two k and three folds take 18. The
    // filler of -1 makes a cell that was not written stand out in the comparisons.
    out.tables.assign((size_t)(f.columns - 1) * f.k_list.size() * count, -1.0);
    out.sizes.assign((size_t)count, -1);
    std::vector<int> o = options({{OPT_MODE, FIT_FOLDS_ONLY}, {OPT_FIRST_FOLD, first}, {OPT_LAST_FOLD, last},
                                  {OPT_CEILING, ceiling}, {OPT_ORDERED_STEP_RAN, ordered_ran}});
    // The problem came by value, so what the run writes into it stays here and the caller's rows
    // and types are untouched. EXPECT rather than ASSERT, since ASSERT needs a function that
    // returns nothing.
    EXPECT_EQ(f.run(o.data(), out.tables.data(), out.sizes.data()), 0) << rdouble::output();
    out.types = f.types;
    // Taking the output empties it, so lines of successive calls can be joined without repeats.
    out.lines = rdouble::take_output();
    return out;
}

// The folds' sum, row-major (sizes x k), as the fit record keeps it.
std::vector<double> pooled(const Folds &folds, int vars, int ks)
{
    std::vector<double> sum((size_t)vars * ks, 0.0);
    const size_t cells = sum.size();
    // The number of folds follows from the table's length. With three variables and two k a block
    // has 6 cells, and fold 2, size index 1, k index 1 is read at 12 + 3 + 1 = 16 and added to
    // cell 1 * 2 + 1 = 3. Folds are added in order because the sum is compared exactly, and
    // another order could round differently.
    for (size_t f = 0; f * cells < folds.tables.size(); f++)
        for (int i = 0; i < vars; i++)
            for (int j = 0; j < ks; j++) sum[(size_t)i * ks + j] += folds.tables[f * cells + (size_t)j * vars + i];
    return sum;
}

// Turns the record's row-major table into the layout the fitting entry takes, the reverse of the
// reordering in pooled(). With three sizes and two k, cell 3 (size index 1, k index 1) moves to
// cell 4.
std::vector<double> size_fastest(const std::vector<double> &row_major, int vars, int ks)
{
    std::vector<double> out(row_major.size());
    for (int i = 0; i < vars; i++)
        for (int j = 0; j < ks; j++) out[(size_t)j * vars + i] = row_major[(size_t)i * ks + j];
    return out;
}

// Compares without tolerance, so both fits must do the same arithmetic in the same order. EXPECT
// lets one failure report every field that differs.
void expect_same_record(const FitRecord &a, const FitRecord &b)
{
    EXPECT_EQ(a.xval, b.xval);
    EXPECT_EQ(a.ceiling, b.ceiling);
    EXPECT_EQ(a.chosen_size, b.chosen_size);
    EXPECT_EQ(a.chosen_k_index, b.chosen_k_index);
    EXPECT_EQ(a.final_size, b.final_size);
    EXPECT_EQ(a.entry_order, b.entry_order);
    EXPECT_EQ(a.offsets, b.offsets);
    EXPECT_EQ(a.types, b.types);
    EXPECT_EQ(a.substitutes, b.substitutes);
    EXPECT_EQ(a.eigenvalues, b.eigenvalues);
    EXPECT_EQ(a.eigenvectors, b.eigenvectors);
    EXPECT_EQ(a.w_inv_m, b.w_inv_m);
    EXPECT_EQ(a.centres, b.centres);
    EXPECT_EQ(a.spread, b.spread);
    EXPECT_EQ(a.priors, b.priors);
    EXPECT_EQ(a.search_largest_k, b.search_largest_k);
}

// A named change to the base problem. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct ModeCase {
    const char *name;
    std::function<void(FitCall &)> change;
};

class FitModesTest : public FitTest, public ::testing::WithParamInterface<ModeCase> {};
class FitOptionsTest : public FitTest {};

// Folds in one call, and fold by fold, then the final run at ord's choice:
// tables, sizes, every result, the kept record and the printed lines are ord's.
TEST_P(FitModesTest, FoldsThenFinalRunAreOrd)
{
    FitCall problem = signal_and_noise(60);
    // Level 2 prints the trace, which gives the comparison of printed lines something to compare.
    problem.level = 2;
    GetParam().change(problem);
    const int vars = problem.columns - 1, ks = (int)problem.k_list.size();

    // A copy, since a run writes its results, replaced entries and types into the call it is
    // given.
    FitCall whole = problem;
    ASSERT_EQ(whole.run(), 0) << rdouble::output();
    // Copied now because the next run overwrites last_fit.
    const FitRecord by_ord = last_fit;
    const std::string ord_lines = rdouble::output();

    rdouble::reset();
    const Folds folds = run_folds(problem, 0, problem.xvals - 1, -1, false);
    EXPECT_FALSE(last_fit.kept);
    EXPECT_EQ(pooled(folds, vars, ks), by_ord.xval);
    EXPECT_EQ(*std::min_element(folds.sizes.begin(), folds.sizes.end()), by_ord.ceiling);

    // The permuted problem is checked only through the single call above.
    if (problem.permute == 0) {
        // each fold on its own, from the types and the ceiling the folds
        // before it left: the smallest of their sizes
        FitCall carried = problem;
        int ceiling = -1;
        std::string lines;
        for (int f = 0; f < problem.xvals; f++) {
            // Only the types and the ceiling pass from fold to fold; carried keeps its missing
            // entries, as run_folds() works on a copy. The last argument turns true once an
            // earlier fold has changed a type.
            const Folds one = run_folds(carried, f, f, ceiling, carried.types != problem.types);
            // The first fold seeds the minimum, since a minimum taken with -1 would stay at -1.
            // Sizes 2, 3, 1 pass on the ceilings 2, 2, 1.
            ceiling = f == 0 ? one.sizes[0] : std::min(ceiling, one.sizes[0]);
            const size_t cells = (size_t)vars * ks;
            EXPECT_EQ(one.tables, std::vector<double>(folds.tables.begin() + (long)(f * cells),
                                                      folds.tables.begin() + (long)((f + 1) * cells)))
                << "fold " << f;
            EXPECT_EQ(one.sizes[0], folds.sizes[(size_t)f]);
            carried.types = one.types;
            lines += one.lines;
        }
        EXPECT_EQ(carried.types, folds.types);
        EXPECT_EQ(lines, folds.lines);
    }

    // Starts from the rows as first given, with missing entries still in place, but from the types
    // the folds left.
    FitCall final_run = problem;
    final_run.types = folds.types;
    std::vector<double> table = size_fastest(by_ord.xval, vars, ks);
    std::vector<int> o = options({{OPT_MODE, FIT_FINAL_ONLY},
                                  {OPT_CEILING, by_ord.ceiling},
                                  {OPT_SIZE, by_ord.chosen_size},
                                  {OPT_K_INDEX, by_ord.chosen_k_index},
                                  {OPT_ORDERED_STEP_RAN, folds.types != problem.types}});
    // No folds run here, so there are no sizes to write and the pointer is null.
    ASSERT_EQ(final_run.run(o.data(), table.data(), nullptr), 0) << rdouble::output();
    EXPECT_EQ(final_run.C, whole.C);
    EXPECT_EQ(final_run.phi, whole.phi);
    EXPECT_EQ(final_run.k, whole.k);
    EXPECT_EQ(final_run.predictions, whole.predictions);
    EXPECT_EQ(final_run.misclass, whole.misclass);
    EXPECT_EQ(final_run.priors, whole.priors);
    EXPECT_EQ(final_run.training, whole.training);
    EXPECT_EQ(final_run.test, whole.test);
    ASSERT_TRUE(last_fit.kept);
    expect_same_record(last_fit, by_ord);
    EXPECT_EQ(folds.lines + rdouble::output(), ord_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, FitModesTest,
    ::testing::Values(
        ModeCase{"plain", [](FitCall &) {}},
        ModeCase{"test_rows", [](FitCall &f) { f.test = signal_and_noise(12, 5).training; }},
        ModeCase{"ordered", [](FitCall &f) { f.types[0] = VAR_INCREASING; }},
        ModeCase{"missing",
                 [](FitCall &f) {
                     // Entries below -99 are missing. With 60 rows in three folds of 20, rows 0
                     // and 7 are held out by the first fold and row 30 by the second, so the folds
                     // find different entries missing in their training rows.
                     f.training[1] = -1000.0;
                     f.training[4 * 7 + 2] = -1000.0;
                     f.training[4 * 30 + 3] = -1000.0;
                     f.test = {0.0, -1000.0, -1000.0, 1.0, 1.0, 2.0, 0.4, 0.0};
                 }},
        ModeCase{"nothing_enters", [](FitCall &f) { f.improvement = 0.999; }},
        ModeCase{"one_fold", [](FitCall &f) { f.xvals = 1; }},
        ModeCase{"more_folds_than_rows", [](FitCall &f) { f.xvals = 70; }},
        ModeCase{"permuted", [](FitCall &f) { f.permute = 3; }},
        ModeCase{"priors",
                 [](FitCall &f) {
                     f.prior_code = PRIOR_GIVEN;
                     f.priors = {0.3, 0.7};
                     // Four k instead of two, so the table is no longer three by two and a mix-up
                     // of its dimensions would show.
                     f.k_list = {1, 2, 3, 5};
                 }},
        ModeCase{"discriminant",
                 [](FitCall &f) {
                     f.classification = 2;
                     f.k_list = {1};
                     f.test = signal_and_noise(12, 5).training;
                 }}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// Options out of range are refused before anything is written.
TEST_F(FitOptionsTest, OutOfRangeAreRefused)
{
    // The limits come from the problem below: 30 rows, three variables, two k, three folds. Last
    // fold 3, size 4, k index 2 and upper end 31 are each one too far. The final run without a
    // ceiling fails on the default of -1.
    const struct {
        std::vector<int> slots;
        const char *line;
    } cases[] = {
        {options({{OPT_MODE, 3}}), "zelmor_fit: the mode of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FOLDS_ONLY}, {OPT_FIRST_FOLD, 2}, {OPT_LAST_FOLD, 1}}),
         "zelmor_fit: the fold range of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FOLDS_ONLY}, {OPT_LAST_FOLD, 3}}),
         "zelmor_fit: the fold range of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FINAL_ONLY}}), "zelmor_fit: the ceiling of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FINAL_ONLY}, {OPT_CEILING, 1}, {OPT_SIZE, 4}}),
         "zelmor_fit: the model size of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FINAL_ONLY}, {OPT_CEILING, 1}, {OPT_K_INDEX, 2}}),
         "zelmor_fit: the k index of the options is out of range\n"},
        {options({{OPT_MAX_DIMS, 0}}), "zelmor_fit: the dimension count of the options is out of range\n"},
        {options({{OPT_DIM_WEIGHT, 3}}), "zelmor_fit: the dimension weighting of the options is out of range\n"},
        {options({{OPT_CRITERION, -1}}), "zelmor_fit: the criterion of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FINAL_ONLY}, {OPT_CEILING, 1}, {OPT_MAX_DIMS, 2}, {OPT_DIMS, 3}}),
         "zelmor_fit: the chosen dimension count of the options is out of range\n"},
        {options({{OPT_CLASS_RULE, 2}}), "zelmor_fit: the class rule of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FOLDS_ONLY}, {OPT_HOLD_LOWER, -1}, {OPT_HOLD_UPPER, 10}}),
         "zelmor_fit: the held-out block of the options is out of range\n"},
        {options({{OPT_MODE, FIT_FOLDS_ONLY}, {OPT_HOLD_LOWER, 20}, {OPT_HOLD_UPPER, 31}}),
         "zelmor_fit: the held-out block of the options is out of range\n"},
        {options({{OPT_MODE, FIT_AS_ORD}, {OPT_HOLD_LOWER, 0}, {OPT_HOLD_UPPER, 10}}),
         "zelmor_fit: the held-out block of the options is out of range\n"},
        {options({{OPT_COST, 2}}), "zelmor_fit: the cost flag of the options is out of range\n"},
        {options({{OPT_COST, 1}}), "zelmor_fit: the options ask for costs but none are given\n"},
    };
    for (const auto &c : cases) {
        rdouble::reset();
        FitCall f = signal_and_noise(30);
        std::vector<int> slots = c.slots;
        EXPECT_EQ(f.run(slots.data(), nullptr, nullptr), -3);
        EXPECT_EQ(rdouble::output(), c.line);
        EXPECT_EQ(f.C, std::vector<double>(3, -5.0));
        EXPECT_FALSE(last_fit.kept);
    }
}

// A held-out block of the caller's is a fold run alone: the same table,
// size and types as the fold that holds out the same rows, and nothing kept.
TEST_F(FitOptionsTest, AHeldOutBlockIsAFold)
{
    for (bool ordered : {false, true}) {
        FitCall problem = signal_and_noise(60);
        if (ordered) problem.types[0] = VAR_INCREASING;
        // Whole-number division: 60 rows in three folds give blocks of 20. The upper end is
        // exclusive, so fold 1 holds out rows 20 to 39, given as 20 and 40.
        const int step = problem.train_n() / problem.xvals;
        for (int f = 0; f < problem.xvals; f++) {
            const Folds fold = run_folds(problem, f, f, -1, false);
            FitCall held = problem;
            std::vector<double> table((size_t)(problem.columns - 1) * problem.k_list.size(), -1.0);
            int size = -1;
            std::vector<int> o = options({{OPT_MODE, FIT_FOLDS_ONLY},
                                          {OPT_CEILING, -1},
                                          {OPT_HOLD_LOWER, f * step},
                                          {OPT_HOLD_UPPER, (f + 1) * step}});
            ASSERT_EQ(held.run(o.data(), table.data(), &size), 0) << rdouble::output();
            EXPECT_EQ(table, fold.tables) << "fold " << f;
            EXPECT_EQ(size, fold.sizes[0]) << "fold " << f;
            EXPECT_EQ(held.types, fold.types) << "fold " << f;
            EXPECT_FALSE(last_fit.kept);
            rdouble::reset();
        }
    }
}

// Costs weigh the folds' errors and leave the decisions alone, on both
// routes: costs of 2 off the diagonal double every fold's table, and the
// tables that count only one class's misses add up to the plain one; the
// fit's cost matrix is gone
// after the call.  A cost that is negative or not finite is refused.
TEST_F(FitOptionsTest, CostsWeighTheErrorsOnly)
{
    for (int classification : {1, 2}) {
        FitCall problem = signal_and_noise(60);
        problem.classification = classification;
        problem.prior_code = PRIOR_GIVEN;
        problem.priors = {0.3, 0.7};
        const Folds plain = run_folds(problem, 0, problem.xvals - 1, -1, false);
        auto folds_at = [&](std::vector<double> costs) {
            FitCall f = problem;
            Folds out;
            out.tables.assign(plain.tables.size(), -1.0);
            out.sizes.assign(plain.sizes.size(), -1);
            std::vector<int> o = options({{OPT_MODE, FIT_FOLDS_ONLY}, {OPT_COST, 1}});
            EXPECT_EQ(f.run(o.data(), out.tables.data(), out.sizes.data(), costs.data()), 0) << rdouble::output();
            // The global matrix pointer must be null again, or a later fit without costs would
            // still see this one.
            EXPECT_EQ(cost, nullptr);
            return out;
        };
        const Folds doubled = folds_at({0, 2, 2, 0});
        const Folds class_0 = folds_at({0, 1, 0, 0});
        const Folds class_1 = folds_at({0, 0, 1, 0});
        EXPECT_EQ(doubled.sizes, plain.sizes);
        double plain_sum = 0.0;
        for (size_t i = 0; i < plain.tables.size(); i++) {
            // Doubling is exact in binary floating point, so equality holds here; adding the two
            // one-class tables can round, hence the tolerance below.
            EXPECT_EQ(doubled.tables[i], 2.0 * plain.tables[i]) << "route " << classification << ", cell " << i;
            EXPECT_NEAR(class_0.tables[i] + class_1.tables[i], plain.tables[i], 1e-12)
                << "route " << classification << ", cell " << i;
            plain_sum += plain.tables[i];
        }
        // Tables of zeros would pass the checks above whatever the costs did, so some error must
        // have been counted.
        EXPECT_GT(plain_sum, 0.0);
    }
    for (double wrong : {-1.0, std::numeric_limits<double>::infinity()}) {
        rdouble::reset();
        FitCall f = signal_and_noise(30);
        // The bad value is at index 2, which the message counts from 1 as cost 3.
        std::vector<double> costs{0, 1, wrong, 0};
        std::vector<int> o = options({{OPT_COST, 1}});
        EXPECT_EQ(f.run(o.data(), nullptr, nullptr, costs.data()), -3);
        EXPECT_EQ(rdouble::output(),
                  std::string("zelmor_fit: cost 3 is ") + (wrong < 0 ? "-1" : "inf") +
                      ", not a finite number of at least 0\n");
    }
}

// Slots beyond the vector's stated length take their defaults: ord's fit.
TEST_F(FitOptionsTest, ShortOnesAreOrd)
{
    FitCall a = signal_and_noise(40), b = a;
    ASSERT_EQ(a.run(), 0);
    const FitRecord by_ord = last_fit;
    rdouble::reset();
    int slots[] = {1, 77, 77};   // the length only: 77 is past it
    std::vector<double> tables((size_t)3 * 2 * 3, -1.0);
    std::vector<int> sizes(3, -1);
    ASSERT_EQ(b.run(slots, tables.data(), sizes.data()), 0);
    EXPECT_EQ(b.phi, a.phi);
    EXPECT_EQ(b.predictions, a.predictions);
    expect_same_record(last_fit, by_ord);
    // A whole fit fills the folds' sizes too: an entry left at -1 would become the minimum and
    // fail here.
    EXPECT_EQ(std::min({sizes[0], sizes[1], sizes[2]}), by_ord.ceiling);
}

}  // namespace
