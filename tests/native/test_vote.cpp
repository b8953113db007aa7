#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "classify/vote.h"
#include "state/fit_state.h"
#include "matrix/matrix.h"
#include "r_double.h"

namespace {

class VoteTest : public RTest {
protected:
    void SetUp() override
    {
        RTest::SetUp();
        end_poll_run();   // the arrays of an earlier test belong to a reset double
        verbose = 0;
        number_of_classes = 2;
    }

    // Exactly as many slots as given, so reading past them shows under ASan.
    std::vector<int> vote(std::vector<int> classes, std::vector<double> dists, std::vector<int> ks,
                          Matrix *prior_matrix = nullptr)
    {
        std::vector<int> out(ks.size(), -7);
        xpoll(classes.data(), dists.data(), ks.data(), (int)ks.size(), (int)classes.size(), prior_matrix, out.data());
        return out;
    }

    Matrix *diagonal(std::vector<double> d, double off = NAN)
    {
        const uint32_t K = (uint32_t)d.size();
        Matrix *M = make_matrix(K, K, "Prior", STORAGE_REGULAR, ALLOC_DATA);
        for (uint32_t i = 0; i < K; i++)
            for (uint32_t j = 0; j < K; j++) M->data[i * K + j] = i == j ? d[i] : off;   // off-diagonal never read
        return M;
    }
};

TEST_F(VoteTest, NeighboursTiedWithTheKthJoinTheVote)
{
    EXPECT_EQ(vote({0, 0, 1, 1, 1, 0}, {0.5, 1.0, 2.0, 2.0, 2.0, 3.0}, {3}), std::vector<int>{1});
    EXPECT_EQ(class_votes[0], 2.0);
    EXPECT_EQ(class_votes[1], 1.0);
    EXPECT_EQ(class_votes_ext[0], 2.0);
    EXPECT_EQ(class_votes_ext[1], 3.0);

    // The single nearest is of class 1, but two more lie at its distance.
    EXPECT_EQ(vote({1, 0, 0, 1}, {1.0, 1.0, 1.0, 2.0}, {1}), std::vector<int>{0});
    // k equal to the slot count: nothing to widen with.
    EXPECT_EQ(vote({1, 0, 0}, {1.0, 1.0, 1.0}, {3}), std::vector<int>{0});
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(VoteTest, PriorsWeighEachNeighbour)
{
    EXPECT_EQ(vote({0, 1, 1, 0}, {1, 2, 3, 4}, {3}, diagonal({0.25, 0.75})), std::vector<int>{0});
    EXPECT_EQ(class_votes[0], 4.0);
    EXPECT_DOUBLE_EQ(class_votes[1], 2.0 / 0.75);

    number_of_classes = 3;   // more classes than the arrays were obtained for: they are obtained again
    EXPECT_EQ(vote({0, 1, 2, 2}, {1, 2, 3, 4}, {2}, diagonal({0.4, 0.45, 0.15})), std::vector<int>{0});
    EXPECT_DOUBLE_EQ(class_votes[0], 2.5);
    EXPECT_DOUBLE_EQ(class_votes[1], 1.0 / 0.45);
    EXPECT_EQ(class_votes[2], 0.0);
}

TEST_F(VoteTest, OneOutcomePerKOfTheList)
{
    number_of_classes = 3;
    EXPECT_EQ(vote({2, 1, 1, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7}, {1, 3, 5}), (std::vector<int>{2, 1, 0}));
}

TEST_F(VoteTest, TieKeepsTheLowestClassAndMarksTheTied)
{
    number_of_classes = 3;
    verbose = 3;
    EXPECT_EQ(vote({2, 1, 0}, {1, 2, 3}, {2}), std::vector<int>{1});
    EXPECT_EQ(rdouble::take_output(), "Got a tie.\n");
    EXPECT_EQ(tie_marks[0], 0);
    EXPECT_EQ(tie_marks[1], 1);
    EXPECT_EQ(tie_marks[2], 1);
    EXPECT_EQ(vote({2, 1, 0}, {1, 2, 3}, {1}), std::vector<int>{2});
    EXPECT_EQ(rdouble::output(), "Max class was 2, putting that in outcome 0\n");
}

TEST_F(VoteTest, EmptySlotsNeverVote)
{
    // k above the neighbours found: only the two filled slots count, and the
    // empty ones (all at distance -1.0) do not join as ties either.
    EXPECT_EQ(vote({1, 1, -1, -1, -1, -1}, {1.0, 2.0, -1.0, -1.0, -1.0, -1.0}, {5, 3}), (std::vector<int>{1, 1}));
    EXPECT_EQ(class_votes_ext[0], 0.0);
    EXPECT_EQ(class_votes_ext[1], 2.0);
    // No neighbour at all: every class has 0 votes, the lowest wins the tie.
    EXPECT_EQ(vote({-1, -1, -1}, {-1.0, -1.0, -1.0}, {2}), std::vector<int>{0});
}

// The shares are the widened votes of the first k of the list over their
// sum, so the decided class always has the largest share.
TEST_F(VoteTest, SharesOfTheFirstK)
{
    struct Case {
        const char *what;
        std::vector<int> classes;
        std::vector<double> dists;
        std::vector<int> ks;
        std::vector<double> priors;   // empty: none
        std::vector<double> shares;
    };
    const double nan = NAN;
    const Case cases[] = {
        {"ties widen the vote", {0, 0, 1, 1, 1, 0}, {0.5, 1.0, 2.0, 2.0, 2.0, 3.0}, {3, 1}, {}, {0.4, 0.6, 0.0}},
        {"priors weigh it", {0, 1, 1, 2}, {1, 2, 3, 4}, {3}, {0.25, 0.75, 0.5}, {0.6, 0.4, 0.0}},
        {"no neighbour voted", {-1, -1, -1}, {-1.0, -1.0, -1.0}, {2}, {}, {nan, nan, nan}},
        {"an empty list of k writes none", {0, 1}, {1, 2}, {}, {}, {-7, -7, -7}},
    };
    for (const Case &c : cases) {
        number_of_classes = 3;
        std::vector<double> shares(3, -7.0);
        std::vector<int> out(c.ks.size() + 1, -7);
        Matrix *prior = c.priors.empty() ? nullptr : diagonal(c.priors);
        xpoll_with_shares(const_cast<int *>(c.classes.data()), const_cast<double *>(c.dists.data()),
                          const_cast<int *>(c.ks.data()), (int)c.ks.size(), (int)c.classes.size(), prior, out.data(),
                          shares.data());
        for (int q = 0; q < 3; q++) {
            if (std::isnan(c.shares[q])) EXPECT_TRUE(std::isnan(shares[q])) << c.what;
            else EXPECT_DOUBLE_EQ(shares[q], c.shares[q]) << c.what << ", class " << q;
        }
        if (!c.ks.empty() && !std::isnan(shares[0])) {
            EXPECT_EQ(shares[out[0]], *std::max_element(shares.begin(), shares.end())) << c.what;
        }
    }
    EXPECT_EQ(rdouble::output(), "");
}

// The vote of a thread of the search: its own arrays, nothing printed and
// the module-wide arrays untouched, whatever the level asked of xpoll.
TEST_F(VoteTest, InArraysOfTheCallersOwn)
{
    verbose = 4;
    double votes[4], votes_ext[4];
    int ties[4], out[2] = {-7, -7};
    const int classes[] = {1, 0, 0, 1}, ks[] = {1, 3};
    const double dists[] = {1, 1, 2, 3};
    cast_votes(classes, dists, ks, 2, 4, nullptr, 2, VoteArrays{votes, votes_ext, ties}, 0, out, nullptr);
    EXPECT_EQ(out[0], 0);   // tied nearest pair: 1 against 1, the lower class
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(votes_ext[0], 2.0);
    EXPECT_EQ(votes_ext[1], 1.0);
    // k = 1 tied classes 0 and 1; the marks are cleared only when a call
    // begins, so they stay through the untied vote of k = 3.
    EXPECT_EQ(ties[0], 1);
    EXPECT_EQ(ties[1], 1);
    EXPECT_EQ(class_votes, nullptr);
    EXPECT_EQ(rdouble::output(), "");
}

TEST_F(VoteTest, TracedAtLevelFour)
{
    verbose = 4;
    vote({1, 0, 1}, {1, 2, 3}, {3}, diagonal({0.5, 0.5}));
    EXPECT_EQ(rdouble::output(),
              "Number of classes is 2\n"
              "First two class results are 0.000000 and 0.000000\n"
              "By the way, prior is so very *not* NULL\n"
              "First two class results are 2.000000 and 4.000000\n"
              "Max class was 1, putting that in outcome 0\n");
    rdouble::take_output();
    number_of_classes = 1;   // a single class: its second "class" prints as 0
    vote({0, 0}, {1, 2}, {1});
    EXPECT_EQ(rdouble::output(),
              "Number of classes is 1\n"
              "First two class results are 0.000000 and 0.000000\n"
              "By the way, prior is so very NULL\n"
              "First two class results are 1.000000 and 0.000000\n"
              "Max class was 0, putting that in outcome 0\n");
}

TEST_F(VoteTest, ArraysObtainedOncePerRunAndReportedWhenRefused)
{
    const long before = rdouble::allocation_calls();
    vote({0, 1}, {1, 2}, {1});
    vote({0, 1}, {1, 2}, {1});
    EXPECT_EQ(rdouble::allocation_calls() - before, 3);

    const char *messages[] = {"Unable to alloc 2 doubles, error 0\nCouldn't get 2 doubles for poll results; abort\n",
                              "Unable to alloc 2 doubles, error 0\nCouldn't get 2 ints for poll results; abort\n",
                              "Unable to alloc 2 ints\nCouldn't get 2 ints for ties in poll; abort\n"};
    for (int refused = 0; refused < 3; refused++) {
        end_poll_run();
        rdouble::take_output();
        errno = 0;
        rdouble::refuse_allocation(refused);
        EXPECT_EQ(vote({0, 1}, {1, 2}, {1}), std::vector<int>{-7}) << "nothing written";
        EXPECT_EQ(rdouble::output(), messages[refused]);
        EXPECT_FALSE(poll_arrays_ready());
        EXPECT_EQ(vote({0, 1}, {1, 2}, {1}), std::vector<int>{0}) << "the next vote tries again";
        EXPECT_TRUE(poll_arrays_ready());
    }
}

}  // namespace
