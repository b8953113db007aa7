// The tree's neighbours against every point measured in turn, on points
// built to tie: few distinct coordinates, many duplicates, distances that
// are equal by rounding only, all points in one place.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classify/distance.h"
#include "classify/kd_tree.h"

namespace {

// Points keeps a data set in plain arrays that two independent routes read: by_scan measures
// straight from them, while tree_of copies them into a KdTree and builds it. The main test sends
// each probe down both routes with the same skipped row and limits, then compares the answers slot
// by slot, so order, rows and distances must all agree. A second test puts one non-finite
// coordinate into otherwise good data and expects the build to fail.
struct Points {
    int terms;
    std::vector<double> x;   // row-major
    std::vector<int32_t> rows;
    // One weight per term, shared by all points.
    std::vector<double> weight;
};

// Every point measured, sorted by (distance, row), the first `slots` kept,
// and of them those no farther than the keep-th.
std::vector<KdTree::Found> by_scan(const Points &p, const double *probe, int32_t skip, int slots, int keep)
{
    std::vector<KdTree::Found> all;
    for (size_t i = 0; i < p.rows.size(); i++) {
        if (p.rows[i] == skip) continue;
        double sum = 0.0;
        // The test compares distances with exact equality, so the order of these additions
        // matters: summing the terms differently could change the last bit and turn a tie into a
        // difference.
        for (int u = 0; u < p.terms; u++) sum += weighted_square(p.weight[u], p.x[i * p.terms + u], probe[u]);
        all.push_back(KdTree::Found{sum, p.rows[i]});
    }
    // Equal distances are ordered by row, which leaves one valid answer even when many points tie.
    std::sort(all.begin(), all.end(), [](const KdTree::Found &a, const KdTree::Found &b) {
        return a.dist < b.dist || (a.dist == b.dist && a.row < b.row);
    });
    all.resize(std::min<size_t>(all.size(), slots));
    // With fewer than keep entries there is no keep-th distance to compare with, so everything
    // stays. Otherwise distances 0, 1, 1, 4 with keep 2 become 0, 1, 1: the 4 goes, the tie with
    // the second stays.
    if ((int)all.size() >= keep)
        while ((int)all.size() > keep && all.back().dist > all[keep - 1].dist) all.pop_back();
    return all;
}

// Built on several threads when threads > 1 (the same tree's neighbours).
KdTree tree_of(const Points &p, int threads)
{
    KdTree t;
    EXPECT_TRUE(t.reserve(p.rows.size(), p.terms));
    // The copies go into the tree's own arrays, so reserve comes first and build only after both
    // are filled.
    std::copy(p.x.begin(), p.x.end(), t.coordinates());
    std::copy(p.rows.begin(), p.rows.end(), t.rows());
    EXPECT_TRUE(t.build(p.weight.data(), threads));
    return t;
}

// n points whose coordinates each draw from `values`; rows 3, 5, 7, ...
Points drawn(int n, int terms, const std::vector<double> &values, std::vector<double> weight, unsigned seed)
{
    std::mt19937 gen(seed);
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    Points p{terms, {}, {}, std::move(weight)};
    for (int i = 0; i < n; i++) {
        for (int u = 0; u < terms; u++) p.x.push_back(values[pick(gen)]);
        p.rows.push_back(3 + 2 * i);
    }
    return p;
}

TEST(KdTreeTest, NeighboursAreThoseOfTheScan)
{
    std::vector<double> spread;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> real(-3.0, 3.0);
    for (int i = 0; i < 400; i++) spread.push_back(real(gen));
    struct Case {
        const char *what;
        Points points;
    };
    const Case cases[] = {
        {"integers, three terms", drawn(600, 3, {0, 1, 2, 3}, {1, 1, 1}, 1)},
        {"tenths that tie by rounding, weighted", drawn(500, 4, {0.1, 0.2, 0.3, 0.6, 0.7}, {0.5, 2, 1, 0.3}, 2)},
        {"two values, one term", drawn(300, 1, {-1, 2}, {1}, 3)},
        {"one place", drawn(200, 2, {1.5}, {1, 1}, 4)},
        {"spread values, six terms", drawn(800, 6, spread, {1, 1, 0.5, 1, 2, 1}, 5)},
        {"integers, many terms", drawn(700, 20, {0, 1}, std::vector<double>(20, 1.0), 6)},
    };
    // Each pair is slots, then keep. The largest slots value, 40, is also the size of found below.
    const int lists[][2] = {{16, 2}, {40, 26}, {5, 5}, {1, 1}, {20, 1}};
    for (const Case &c : cases) {
        const Points &p = c.points;
        // Cases at even positions build with 4 threads, the others with 1.
        const KdTree tree = tree_of(p, (&c - cases) % 2 == 0 ? 4 : 1);
        KdTree::Scratch scratch;
        ASSERT_TRUE(tree.fit(scratch));
        std::vector<KdTree::Found> found(40);
        for (int q = 0; q < 60; q++) {
            // probes on points (ties at 0, one of them the skipped row) and between them
            std::vector<double> probe(p.terms);
            // Steps of 37 wrap around the data: with 600 points, q = 17 gives 629, so point 29.
            const size_t on = (size_t)(q * 37) % p.rows.size();
            for (int u = 0; u < p.terms; u++)
                probe[u] = q % 3 == 2 ? p.x[on * p.terms + u] + 0.05 * (u + 1) : p.x[on * p.terms + u];
            // Rows start at 3, so -1 skips nothing.
            const int32_t skip = q % 2 == 0 ? p.rows[on] : -1;
            for (const auto &list : lists) {
                const std::string what = std::string(c.what) + ", probe " + std::to_string(q) + ", slots " +
                                         std::to_string(list[0]) + ", keep " + std::to_string(list[1]);
                const std::vector<KdTree::Found> expected = by_scan(p, probe.data(), skip, list[0], list[1]);
                const int n = tree.nearest(probe.data(), skip, list[0], list[1], found.data(), scratch);
                // Stopping here on a size mismatch keeps the loop below within expected.
                ASSERT_EQ((size_t)n, expected.size()) << what;
                for (int s = 0; s < n; s++) {
                    EXPECT_EQ(found[s].row, expected[s].row) << what << ", slot " << s;
                    EXPECT_EQ(found[s].dist, expected[s].dist) << what << ", slot " << s;
                }
            }
        }
    }
}

TEST(KdTreeTest, RefusesCoordinatesNotFinite)
{
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        Points p = drawn(50, 2, {0, 1}, {1, 1}, 7);
        // With two terms, element 33 is the second coordinate of point 16.
        p.x[33] = bad;
        KdTree t;
        ASSERT_TRUE(t.reserve(p.rows.size(), 2));
        std::copy(p.x.begin(), p.x.end(), t.coordinates());
        std::copy(p.rows.begin(), p.rows.end(), t.rows());
        EXPECT_FALSE(t.build(p.weight.data())) << bad;
    }
}

}  // namespace
