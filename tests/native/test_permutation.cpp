/*
 * Checks genprm, an in-place shuffle that walks from the last of n entries down to the second and
 * swaps each with one at or before it, at one uniform draw per step. Scripted or restarted random
 * streams make the results exact.
 */
#include <algorithm>
#include <vector>

#include "scoring/permutation.h"
#include "r_double.h"

using PermutationTest = RTest;

TEST_F(PermutationTest, ShuffleTakesOneIndexPerPosition)
{
    // The index is the whole part of u * (i + 1): 0.5 * 3 = 1.5 gives 1, and 0.99 * 2 = 1.98 gives
    // 1.
    rdouble::script_uniforms({0.0, 0.5, 0.99});
    std::vector<int> a{0, 1, 2, 3};
    genprm(a.data(), 4);
    // i = 3 swaps with 0, i = 2 with 1, i = 1 with itself
    EXPECT_EQ(a, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(rdouble::uniform_draws(), 3);
    EXPECT_EQ(rdouble::get_rng_state_calls(), 1);
    EXPECT_EQ(rdouble::put_rng_state_calls(), 1);
}

TEST_F(PermutationTest, EntriesFromNOnStayPut)
{
    std::vector<int> a{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int round = 0; round < 20; round++) {
        genprm(a.data(), 6);
        EXPECT_EQ(std::vector<int>(a.begin() + 6, a.end()), (std::vector<int>{6, 7, 8, 9}));
        std::vector<int> head(a.begin(), a.begin() + 6);
        std::sort(head.begin(), head.end());
        EXPECT_EQ(head, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
    // Six entries need five draws, as the first has nothing left to swap with.
    EXPECT_EQ(rdouble::uniform_draws(), 20 * 5);
}

TEST_F(PermutationTest, SameStreamSameOrder)
{
    auto shuffled = [] {
        // Restarts the stream, so both runs see the same draws.
        rdouble::reset();
        std::vector<int> a(50);
        for (int i = 0; i < 50; i++) a[(size_t)i] = i;
        genprm(a.data(), 50);
        genprm(a.data(), 50);   // the second call continues from the first
        return a;
    };
    const std::vector<int> first = shuffled();
    EXPECT_EQ(shuffled(), first);
    std::vector<int> identity(50);
    for (int i = 0; i < 50; i++) identity[(size_t)i] = i;
    EXPECT_NE(first, identity);
}

TEST_F(PermutationTest, ShortArraysDrawNothing)
{
    int one_entry = 7;
    genprm(&one_entry, 1);
    genprm(nullptr, 0);
    genprm(nullptr, -3);
    EXPECT_EQ(one_entry, 7);
    EXPECT_EQ(rdouble::uniform_draws(), 0);
}
