/*
 * Runs small hand-built models through add_ordered_variable and checks the printed text, the type
 * codes and the globals left behind. A Model points the globals at its own vectors in install,
 * then run makes the call; the solver status comes back as 1 in these runs, so the tests follow
 * the constraint set-up and the fallback to unordered. The last test calls constraint and
 * objective directly, where constraint fills the globals that objective hands out. The fixture
 * resets that shared state around each test.
 */
#include <string>
#include <vector>

#include "state/fit_state.h"
#include "scoring/ordered.h"
#include "scoring/work_matrices.h"
#include "r_double.h"

namespace {

// Copies values by index with no size check, so the caller must pass at least nrow * ncol of them.
Matrix *literal(uint32_t nrow, uint32_t ncol, const char *name, std::vector<double> values)
{
    Matrix *M = make_matrix(nrow, ncol, name, STORAGE_REGULAR, ALLOC_DATA);
    for (uint32_t k = 0; k < nrow * ncol; k++) M->data[k] = values[k];
    return M;
}

// Variables in play with their column starts, and a Global W whose diagonal is 1, 2, 3, ...
struct Model {
    // A state of -1 or more gives the variable columns in W; -2 keeps it out. The four vectors run
    // in parallel, one entry per variable.
    std::vector<int> states, cats, types, starts;
    Matrix *scores = nullptr;

    // The globals keep raw pointers into these vectors, so the Model must outlive each call and
    // its vectors must not be resized after this.
    void install()
    {
        number_of_vars = (int)states.size();
        am_i_in = states.data();
        cum_cats_this_subset = starts.data();
        int e = 0;
        // Only variables in play add columns: states -2, 0, -1 with 3, 2, 3 categories give e = 2
        // + 3 = 5.
        for (size_t j = 0; j < states.size(); j++)
            if (states[j] >= -1) e += cats[j];
        global_copy_of_w = make_matrix((uint32_t)e, (uint32_t)e, "Global W", STORAGE_REGULAR, ALLOC_ZERO);
        for (int k = 0; k < e; k++) global_copy_of_w->data[k * e + k] = k + 1;
        scores = make_matrix(1, (uint32_t)e, "Best EigenVec", STORAGE_REGULAR, ALLOC_DATA);
        // Scores rise in steps of 0.1 from -0.2, so they all differ and a changed or reordered
        // vector shows up in a comparison with the earlier copy.
        for (int k = 0; k < e; k++) scores->data[k] = 0.1 * k - 0.2;
    }

    std::vector<double> score_values() const
    {
        return std::vector<double>(scores->data, scores->data + scores->ncol);
    }

    // The first argument is a marker that the call must leave alone; 77 is no result expected
    // here.
    double run(int variable, int in_play)
    {
        double untouched = 77.0;
        const double result = add_ordered_variable(&untouched, variable, in_play, cats.data(), scores, types.data());
        EXPECT_EQ(untouched, 77.0);
        return result;
    }
};

}  // namespace

class OrderedTest : public RTest {
protected:
    void SetUp() override
    {
        RTest::SetUp();
        NAG_status = 0;
        // -2 stands for "no ordered variable seen yet"; 0 would name a real variable.
        last_ordered_variable = -2;
    }
    void TearDown() override
    {
        NAG_status = 0;
        last_ordered_variable = -2;
        verbose = 0;
        // These pointed into a Model local to the test body, which is already destroyed when
        // TearDown runs.
        am_i_in = nullptr;
        cum_cats_this_subset = nullptr;
        global_copy_of_w = global_copy_of_u = nullptr;
        RTest::TearDown();
    }
};

TEST_F(OrderedTest, OrderedVariableAloneEndsUnordered)
{
    Model m{{0}, {4}, {VAR_INCREASING}, {0}};
    m.install();
    const std::vector<double> before = m.score_values();
    verbose = 1;
    EXPECT_EQ(m.run(0, 1), 0.0);
    // Two status lines, one for each direction tried; only when both fail is the variable turned
    // into an unordered one.
    EXPECT_EQ(rdouble::output(), "Serious trouble: NAG_status is 1\n"
                                 "Serious trouble: NAG_status is 1\n"
                                 "Huge Trouble: Both Failed!\n"
                                 "Number 0 is now unordered!\n");
    EXPECT_EQ(m.types[0], VAR_UNORDERED);
    EXPECT_EQ(m.score_values(), before);
    EXPECT_EQ(NAG_status, 1);
    EXPECT_EQ(last_ordered_variable, 0);

    // 1 - 1 + 4 = 4 constraints: one centring row, three order rows per attempt
    m.types[0] = VAR_DECREASING;
    // The constraint trace appears at level 2; the earlier text is taken away first so that the
    // searches see this run alone.
    verbose = 2;
    rdouble::take_output();
    m.run(0, 1);
    const std::string out = rdouble::output();
    // Row 0 centres the scores and rows 1 to 3 tie neighbouring categories, so row 3 joins columns
    // 2 and 3, the last pair. No row 4 may appear.
    EXPECT_NE(out.find("Putting 1 into const 3 2, other into 3 3...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Putting -1 into const 3 2, other into 3 3...\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("const 4"), std::string::npos) << out;
}

// Code 0 first (decreasing: +1 then -1), then code 1 with the signs swapped.
TEST_F(OrderedTest, ConstraintTrace)
{
    // Variable 0 is out, so variable 1 owns columns 0-1 and variable 2 columns 2-4. With two
    // variables in play there are 2 - 1 + 3 = 4 rows: two centring, then two order rows.
    Model m{{-2, 0, -1}, {3, 2, 3}, {VAR_NUMERIC, VAR_UNORDERED, VAR_DECREASING}, {0, 0, 2}};
    m.install();
    verbose = 2;
    EXPECT_EQ(m.run(2, 2), 0.0);
    // The second attempt loads the whole constraint matrix again, so the expected text differs
    // only in the sign.
    auto attempt = [](const char *sign) {
        return std::string("Variable 0? Not in.\n"
                           "Var ctr 1, cat_start 0\n"
                           "Loadin' from w 0 0 into const  0 0\n"
                           "Loadin' from w 1 1 into const  0 1\n"
                           "That's all for variable 1\n"
                           "Var ctr 2, cat_start 2\n"
                           "Loadin' from w 2 2 into const  1 2\n"
                           "Loadin' from w 3 3 into const  1 3\n"
                           "Loadin' from w 4 4 into const  1 4\n") +
               "Putting " + sign + " into const 2 2, other into 2 3...\n" + "Putting " + sign +
               " into const 3 3, other into 3 4...\n" + "Serious trouble: NAG_status is 1\n";
    };
    EXPECT_EQ(rdouble::output(),
              attempt("1") + attempt("-1") + "Huge Trouble: Both Failed!\nNumber 2 is now unordered!\n");
    EXPECT_EQ(m.types, (std::vector<int>{VAR_NUMERIC, VAR_UNORDERED, VAR_UNORDERED}));
}

TEST_F(OrderedTest, UnorderedVariableUnordersTheLastOrderedOne)
{
    Model m{{0, -1, 1}, {2, 3, 2}, {VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING}, {0, 2, 5}};
    m.install();
    const std::vector<double> before = m.score_values();

    // none seen yet: the lines as they are, no code changed
    EXPECT_EQ(m.run(1, 3), 0.0);
    // An unordered or numeric variable gets a single attempt, hence one status line. With
    // last_ordered_variable still -2 there is no type to change.
    EXPECT_EQ(rdouble::take_output(), "Serious trouble: NAG_status is 1\n"
                                      "Huge Trouble: Both Failed!\n"
                                      "That's weird; we're on non-adjusted number 1, unordering last ordered number -2\n");
    EXPECT_EQ(m.types, (std::vector<int>{VAR_UNORDERED, VAR_NUMERIC, VAR_INCREASING}));
    EXPECT_EQ(m.score_values(), before);

    m.run(2, 3);
    EXPECT_EQ(last_ordered_variable, 2);
    // The call before has just made variable 2 unordered; its type is put back so that the next
    // call's change to it can be seen.
    m.types[2] = VAR_INCREASING;
    rdouble::take_output();
    m.run(0, 3);
    EXPECT_EQ(rdouble::output(), "Serious trouble: NAG_status is 1\n"
                                 "Huge Trouble: Both Failed!\n"
                                 "That's weird; we're on non-adjusted number 0, unordering last ordered number 2\n");
    EXPECT_EQ(m.types, (std::vector<int>{VAR_UNORDERED, VAR_NUMERIC, VAR_UNORDERED}));
}

TEST_F(OrderedTest, ConstraintAndObjective)
{
    // With W the identity and U zero, x = (1, 2) gives 1 + 4 = 5 for the constraint and 2x = (2,
    // 4) for its Jacobian; objective and gradient are the same numbers negated.
    global_copy_of_w = literal(2, 2, "Global W", {1, 0, 0, 1});
    global_copy_of_u = literal(2, 2, "Global U", {0, 0, 0, 0});
    int n = 2, state = 1;
    double x[] = {1, 2}, value = 0, jacobian[] = {9, 9};
    constraint(nullptr, nullptr, &n, nullptr, x, &value, jacobian, &state);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(global_objective_value, -5.0);
    EXPECT_EQ(jacobian[0], 2.0);
    EXPECT_EQ(jacobian[1], 4.0);
    ASSERT_NE(global_gradient, nullptr);
    EXPECT_EQ(global_gradient->data[0], -2.0);
    EXPECT_EQ(global_gradient->data[1], -4.0);

    double objective_value = 0, gradient[] = {0, 0};
    // No point is passed here: the values come from the globals that constraint has just set, so
    // constraint has to run first.
    objective(nullptr, nullptr, nullptr, &objective_value, gradient);
    EXPECT_EQ(objective_value, -5.0);
    EXPECT_EQ(gradient[0], -2.0);
    EXPECT_EQ(gradient[1], -4.0);
    EXPECT_EQ(rdouble::output(), "");

    // a later call of the same solve, with U in the constraint
    global_copy_of_u->data[0] = 1.0;
    state = 0;
    verbose = 1;
    constraint(nullptr, nullptr, &n, nullptr, x, &value, jacobian, &state);
    EXPECT_EQ(value, 4.0);
    EXPECT_EQ(jacobian[0], 0.0);
    EXPECT_EQ(jacobian[1], 4.0);
    objective(nullptr, nullptr, nullptr, &objective_value, gradient);
    const std::string out = rdouble::output();
    EXPECT_NE(out.find("Phi"), std::string::npos) << out;
    EXPECT_NE(out.find("Jacobian"), std::string::npos) << out;
    const std::string tail = "Constraint is 4.000000\nHi. Objective is -5.000000\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap around.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}
