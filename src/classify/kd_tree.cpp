#include "classify/kd_tree.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "classify/distance.h"
#include "classify/scored_records.h"
#include "support/threads.h"

namespace {

constexpr int B = ScoredRecords::rows_per_block;

// A node of more points than this is split.
constexpr uint32_t leaf_points = 2 * B;

// A bound is taken as passing a distance only by more than this share of
// it: rounding alone leaves no point's sum below its box's bound, but a
// compiler may fuse a product into a sum in one loop and not in the other,
// which moves a sum by an ulp or so of each term.
constexpr double bound_margin = 0x1p-40;

}  // namespace

bool KdTree::reserve(size_t n, int terms)
{
    count = 0;
    width = std::max(terms, 0);
    const size_t need = std::max<size_t>(n * (size_t)width, 1), need_rows = std::max<size_t>(n, 1);
    if (need > room || need_rows > row_room) {
        // grown twofold at least, as the fit's calls come one after another
        room = std::max(need, 2 * room);
        row_room = std::max(need_rows, 2 * row_room);
        points.reset(new (std::nothrow) double[room]);
        point_rows.reset(new (std::nothrow) int32_t[row_room]);
        spare_rows.reset(new (std::nothrow) int32_t[row_room]);
        if (!points || !point_rows || !spare_rows) {
            room = row_room = 0;
            return false;
        }
    }
    count = n;
    return true;
}

// Splits node (of part's tree) at the median of the term whose values
// spread most, as the distance weighs them, judged on a sample of its
// points; false when it stays a leaf.  The node's points are those that
// index[first .. last - 1] names, which end split there, the left ones
// first; or, without an index, points first .. last - 1 of from, which go
// split into the same places of to (their rows into spare_rows).  (Near
// the top a node spans much of the array: its points are moved, so that
// its children's lie together.  Further down its points lie close at hand,
// and only the index moves.)
bool KdTree::split(Part &part, Node &node, uint32_t *index, const double *from, double *to)
{
    const int w = width;
    const uint32_t first = node.first, last = node.last, n = last - first;
    const double *x = index ? points.get() : from;
    auto point = [&](uint32_t i) { return x + (size_t)(index ? index[i] : i) * w; };
    std::vector<double> &lo = part.corners;
    lo.resize(2 * (size_t)w);
    double *hi = lo.data() + w;
    auto spread_of = [&](uint32_t step) {
        std::copy_n(point(first), w, lo.data());
        std::copy_n(point(first), w, hi);
        for (uint32_t i = first + step; i < last; i += step) {
            const double *p = point(i);
            for (int u = 0; u < w; u++) {
                lo[u] = std::min(lo[u], p[u]);
                hi[u] = std::max(hi[u], p[u]);
            }
        }
        int axis = -1;
        double widest = 0.0;
        for (int u = 0; u < w; u++) {
            const double spread = weights[u] * (hi[u] - lo[u]) * (hi[u] - lo[u]);
            if (spread > widest || (axis < 0 && hi[u] > lo[u])) {
                widest = spread;
                axis = u;
            }
        }
        return axis;
    };
    const uint32_t step = std::max<uint32_t>(1, n / 64);
    int axis = spread_of(step);
    if (axis < 0 && step > 1) axis = spread_of(1);   // the sample coincides: look at every point
    if (axis < 0 || n <= leaf_points) {
        node.same = axis < 0;
        // A leaf of coinciding points gives its rows in order, so that a
        // query stops at the first row the list does not take.
        if (axis < 0 && index != nullptr)
            std::sort(index + first, index + last,
                      [&](uint32_t a, uint32_t b) { return point_rows[a] < point_rows[b]; });
        return false;
    }
    // Split near the median, found on a sample: the points below it go
    // left, those above it right, and those at it (categorical scores tie
    // often) fill up the smaller side, so that the halves stay close in
    // size however many points coincide.
    std::vector<double> &sample = part.sample;
    sample.clear();
    for (uint32_t i = first + step / 2; i < last; i += step) sample.push_back(point(i)[axis]);
    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
    const double m = sample[sample.size() / 2];
    uint32_t cursor[3] = {0, 0, 0};
    for (uint32_t i = first; i < last; i++) {
        const double v = point(i)[axis];
        cursor[(v >= m) + (v > m)]++;
    }
    const uint32_t below = cursor[0], at_or_below = cursor[0] + cursor[1];
    uint32_t mid = std::min(std::max(n / 2, below), at_or_below);
    if (mid == 0) mid = at_or_below;
    if (mid == n) mid = below;
    cursor[2] = at_or_below;
    cursor[1] = below;
    cursor[0] = 0;
    std::vector<uint32_t> &order = part.order;   // order[i]: the point that goes to place i
    order.resize(n);
    for (uint32_t i = 0; i < n; i++) {
        const double v = point(first + i)[axis];
        order[cursor[(v >= m) + (v > m)]++] = i;
    }
    node.axis = axis;
    node.split = m;
    node.left = mid;   // for grow: where the right half begins
    if (index == nullptr) {
        for (uint32_t i = 0; i < n; i++) {
            std::copy_n(point(first + order[i]), w, to + (size_t)(first + i) * w);
            spare_rows[first + i] = point_rows[first + order[i]];
        }
        return true;
    }
    std::vector<uint32_t> &moved = part.moved;
    moved.resize(n);
    for (uint32_t i = 0; i < n; i++) moved[i] = index[first + order[i]];
    std::copy(moved.begin(), moved.end(), index + first);
    return true;
}

// The subtree over points first .. last - 1 into part, its root first and
// every node before its children.
void KdTree::grow(Part &part, uint32_t *index, uint32_t first, uint32_t last, int level)
{
    const uint32_t id = (uint32_t)part.nodes.size();
    part.nodes.push_back(Node{first, last, 0, 0, 0, -1, 0.0, false});
    part.depth = std::max(part.depth, level);
    Node node = part.nodes[id];
    if (!split(part, node, index, nullptr, nullptr)) {
        part.nodes[id] = node;
        return;
    }
    const uint32_t mid = first + node.left;
    node.left = (uint32_t)part.nodes.size();
    grow(part, index, first, mid, level + 1);
    node.right = (uint32_t)part.nodes.size();
    grow(part, index, mid, last, level + 1);
    part.nodes[id] = node;
}

bool KdTree::build(const double *weight, int threads)
{
    const int w = width;
    for (size_t i = 0; i < count * (size_t)w; i++)
        if (!std::isfinite(points[i])) return false;
    nodes.clear();
    boxes.clear();
    blocks.clear();
    depth = 0;
    if (count == 0 || count > UINT32_MAX / 2) return count == 0;
    try {
        weights.assign(weight, weight + w);
        unit = std::all_of(weights.begin(), weights.end(), [](double x) { return x == 1.0; });
        // The top of the tree level by level, the nodes of a level split
        // side by side, down to parts small enough that the threads get
        // several each; then the parts, each on a thread.
        threads = std::max(1, threads);
        const uint32_t part_points = std::max<uint32_t>(leaf_points, (uint32_t)(count / (8 * (size_t)threads)));
        std::vector<Node> top{Node{0, (uint32_t)count, 0, 0, 0, -1, 0.0, false}};
        std::vector<uint32_t> index(count);
        for (size_t i = 0; i < count; i++) index[i] = (uint32_t)i;
        std::vector<uint32_t> part_roots;   // the top's nodes that the parts grow from
        std::vector<int> part_levels;
        std::vector<Part> scratch(threads);
        std::vector<uint32_t> level_nodes{0}, splitting;
        std::vector<char> split_done, moved;
        // The points move between their array and the blocks' (which the
        // leaves fill only at the end), room for half as much again as the
        // points, enough for the leaves' blocks as a rule: the points then
        // never stand in three arrays at once.
        blocks.reserve(std::max(blocks.capacity(), count * (size_t)w * 3 / 2));
        blocks.resize(count * (size_t)w);
        double *from = points.get(), *to = blocks.data();
        for (int level = 0; !level_nodes.empty(); level++) {
            splitting.clear();
            for (uint32_t id : level_nodes) {
                if (top[id].last - top[id].first <= part_points) {
                    part_roots.push_back(id);
                    part_levels.push_back(level);
                } else {
                    splitting.push_back(id);
                }
            }
            level_nodes.clear();
            if (splitting.empty()) break;
            depth = std::max(depth, level);
            split_done.assign(splitting.size(), 0);
            moved.assign(top.size(), 0);
            run_on_threads(std::min(threads, (int)splitting.size()), (int)splitting.size(), [&](int item, int slot) {
                const uint32_t id = splitting[item];
                moved[id] = split_done[item] = split(scratch[slot], top[id], nullptr, from, to);
            });
            // Every point into to: the split nodes' there already, the
            // others' as they are.
            run_on_threads(threads, (int)top.size(), [&](int id, int) {
                const Node &node = top[id];
                if (node.right != 0 || moved[id]) return;
                std::copy_n(from + (size_t)node.first * w, (size_t)(node.last - node.first) * w,
                            to + (size_t)node.first * w);
                std::copy_n(point_rows.get() + node.first, node.last - node.first, spare_rows.get() + node.first);
            });
            std::swap(from, to);
            std::swap(point_rows, spare_rows);
            for (size_t item = 0; item < splitting.size(); item++) {
                if (!split_done[item]) {   // its points coincide: a part of its own finds the leaf
                    part_roots.push_back(splitting[item]);
                    part_levels.push_back(level);
                    continue;
                }
                const uint32_t id = splitting[item], first = top[id].first, last = top[id].last;
                const uint32_t mid = first + top[id].left;
                top[id].left = (uint32_t)top.size();
                top.push_back(Node{first, mid, 0, 0, 0, -1, 0.0, false});
                top[id].right = (uint32_t)top.size();
                top.push_back(Node{mid, last, 0, 0, 0, -1, 0.0, false});
                level_nodes.push_back(top[id].left);
                level_nodes.push_back(top[id].right);
            }
        }
        std::vector<Part> parts(part_roots.size());
        run_on_threads(threads, (int)parts.size(), [&](int item, int) {
            const Node &root = top[part_roots[item]];
            if (from != points.get())   // back where the parts read them
                std::copy_n(from + (size_t)root.first * w, (size_t)(root.last - root.first) * w,
                            points.get() + (size_t)root.first * w);
            grow(parts[item], index.data(), root.first, root.last, part_levels[item]);
        });
        // The parts' nodes after the top's: a part's root takes its place
        // in the top, the rest follow in turn; children still come after
        // their parents.
        nodes = std::move(top);
        for (size_t q = 0; q < parts.size(); q++) {
            const uint32_t base = (uint32_t)nodes.size() - 1;
            auto renumber = [&](uint32_t local) { return local == 0 ? part_roots[q] : base + local; };
            for (size_t i = 0; i < parts[q].nodes.size(); i++) {
                Node node = parts[q].nodes[i];
                if (node.right != 0) {
                    node.left = renumber(node.left);
                    node.right = renumber(node.right);
                }
                if (i == 0) nodes[part_roots[q]] = node;
                else nodes.push_back(node);
            }
            depth = std::max(depth, parts[q].depth);
        }
        // Each leaf's box from its points, and its points into blocks of
        // their own, the rows past its points holding its first point again
        // (so that they pass no bound its points do not pass); the leaves
        // side by side.  Then the inner nodes' boxes from their children's.
        std::vector<uint32_t> leaves;
        size_t leaf_blocks = 0;
        for (uint32_t id = 0; id < nodes.size(); id++) {
            Node &node = nodes[id];
            if (node.right != 0) continue;
            leaves.push_back(id);
            node.block = (uint32_t)leaf_blocks;
            leaf_blocks += node.same ? 1 : (node.last - node.first + B - 1) / B;
        }
        boxes.assign(nodes.size() * 2 * (size_t)w, 0.0);
        blocks.resize(leaf_blocks * B * (size_t)std::max(w, 1));   // every entry written below
        constexpr size_t leaves_a_piece = 256;
        run_on_threads(threads, (int)((leaves.size() + leaves_a_piece - 1) / leaves_a_piece), [&](int piece, int) {
            const size_t end = std::min(leaves.size(), (size_t)(piece + 1) * leaves_a_piece);
            for (size_t l = (size_t)piece * leaves_a_piece; l < end; l++) {
                const Node &node = nodes[leaves[l]];
                auto point = [&](uint32_t i) { return points.get() + (size_t)index[i] * w; };
                double *lo = boxes.data() + (size_t)leaves[l] * 2 * w, *hi = lo + w;
                std::copy_n(point(node.first), w, lo);
                std::copy_n(point(node.first), w, hi);
                for (uint32_t i = node.first; i < node.last; i++) {
                    const double *x = point(i);
                    for (int u = 0; u < w; u++) {
                        lo[u] = std::min(lo[u], x[u]);
                        hi[u] = std::max(hi[u], x[u]);
                    }
                    spare_rows[i] = point_rows[index[i]];
                }
                const uint32_t held = node.same ? 1 : node.last - node.first;
                for (uint32_t top_row = 0, block = node.block; top_row < held; top_row += B, block++) {
                    double *out = blocks.data() + (size_t)block * w * B;
                    for (uint32_t r = 0; r < (uint32_t)B; r++) {
                        const double *x = point(node.first + (top_row + r < held ? top_row + r : 0));
                        for (int u = 0; u < w; u++) out[(size_t)u * B + r] = x[u];
                    }
                }
            }
        });
        std::swap(point_rows, spare_rows);   // the rows in leaf order, as the queries read them
        for (size_t id = nodes.size(); id-- > 0;) {
            const Node &node = nodes[id];
            if (node.right == 0) continue;
            double *lo = boxes.data() + id * 2 * w, *hi = lo + w;
            const double *a = boxes.data() + (size_t)node.left * 2 * w, *b = boxes.data() + (size_t)node.right * 2 * w;
            for (int u = 0; u < w; u++) {
                lo[u] = std::min(a[u], b[u]);
                hi[u] = std::max(a[w + u], b[w + u]);
            }
        }
    } catch (const std::bad_alloc &) {
        nodes.clear();
        boxes.clear();
        blocks.clear();
        return false;
    }
    return true;
}

bool KdTree::fit(Scratch &scratch) const
{
    const size_t need = (size_t)depth + 2;
    if (scratch.room < need) {
        scratch.stack.reset(new (std::nothrow) Scratch::Visit[need]);
        scratch.room = scratch.stack ? need : 0;
    }
    return scratch.room >= need;
}

// Every point inside the node's box is at least this far from the probe, as
// the distance sums it: each term from the face nearest the probe (its gap,
// negated when the probe lies above the box, squares the same), or 0 when
// the probe lies between the faces.  Without branches: which side a probe
// lies on is no guess a processor predicts.
double KdTree::bound(uint32_t node, const double *probe) const
{
    const int w = width;
    const double *lo = boxes.data() + (size_t)node * 2 * w, *hi = lo + w;
    double sum = 0.0;
    for (int u = 0; u < w; u++) {
        const double below = lo[u] - probe[u], above = probe[u] - hi[u];
        const double gap = std::max(std::max(below, above), 0.0);
        sum += weighted_square(weights[u], gap, 0.0);
    }
    return sum;
}

int KdTree::nearest(const double *probe, int32_t skip, int slots, int keep, Found *found, Scratch &scratch) const
{
    if (nodes.empty() || slots < 1) return 0;
    int filled = 0;
    double reach = INFINITY;   // the keep-th distance so far: nothing farther matters
    auto past = [&](double bound) { return bound * (1.0 - bound_margin) > reach; };
    // Takes the point of row `row` at distance d into the list if it belongs
    // there; false when it does not.
    auto before = [](double d, int32_t row, const Found &f) { return d < f.dist || (d == f.dist && row < f.row); };
    auto offer = [&](double d, int32_t row) {
        if (filled == slots && !before(d, row, found[slots - 1])) return false;
        int at = std::min(filled, slots - 1);
        while (at > 0 && before(d, row, found[at - 1])) {
            found[at] = found[at - 1];
            at--;
        }
        found[at] = Found{d, row};
        if (filled < slots) filled++;
        if (filled >= keep) {
            // what lies past reach now will not be given: no need to move it
            reach = found[keep - 1].dist;
            while (filled > keep && found[filled - 1].dist > reach) filled--;
        }
        return true;
    };

    double sums[B];
    Scratch::Visit *stack = scratch.stack.get();
    size_t top = 0;
    stack[top++] = Scratch::Visit{0, 0.0};
    while (top > 0) {
        const Scratch::Visit visit = stack[--top];
        // A node waits with a bound that its parent gave it cheaply; its
        // box's own bound is taken once it is its turn.
        if (past(visit.bound) || past(bound(visit.node, probe))) continue;
        uint32_t at = visit.node;
        // Down the nearer side, the farther one left for later with the
        // larger of its parent's bound and the gap across the split.
        while (nodes[at].right != 0) {
            const Node &node = nodes[at];
            const double t = probe[node.axis];
            const bool left_nearer = t < node.split;
            const double across = weighted_square(weights[node.axis], node.split, t);
            stack[top++] = Scratch::Visit{left_nearer ? node.right : node.left, std::max(visit.bound, across)};
            at = left_nearer ? node.left : node.right;
        }
        const Node &leaf = nodes[at];
        scratch.measured += leaf.same ? 1 : leaf.last - leaf.first;
        if (leaf.same) {
            const size_t b = leaf.block;
            if (ScoredRecords::first_open_of(blocks.data(), b, b + 1, width, probe, weights.data(), unit,
                                             reach < INFINITY, reach, sums) != b || sums[0] > reach)
                continue;
            for (uint32_t i = leaf.first; i < leaf.last; i++)
                if (point_rows[i] != skip && !offer(sums[0], point_rows[i])) break;
            continue;
        }
        // the sums of each block of the leaf, unless all of them are past reach
        const size_t end = leaf.block + (leaf.last - leaf.first + B - 1) / B;
        for (size_t b = leaf.block; b < end; b++) {
            b = ScoredRecords::first_open_of(blocks.data(), b, end, width, probe, weights.data(), unit,
                                             reach < INFINITY, reach, sums);
            if (b == end) break;
            const uint32_t from = leaf.first + (uint32_t)(b - leaf.block) * B, to = std::min(leaf.last, from + B);
            for (uint32_t i = from; i < to; i++)
                if (point_rows[i] != skip && !(sums[i - from] > reach)) offer(sums[i - from], point_rows[i]);
        }
    }
    // (What lies past the keep-th distance would depend on the order of
    // the visits: none of it is given.)
    return filled;
}
