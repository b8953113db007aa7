// An exact nearest-neighbour search below n per query: a k-d tree over
// points of a few coordinates (one row per record, one column per term of
// the distance), with the distance the search's own, a weighted sum of
// squared differences taken term by term in column order.
//
// Exact means that the neighbours found are those a scan of every point
// finds: the nearest `slots` points by (distance, row number), every one of
// them at most as far as the `keep`-th of them.  A node is passed over only
// when a bound on every distance inside it is above that, and the bound of
// a node's box is taken with the distance's own terms in the same order,
// from the box's faces: rounding is monotone, so no point's sum falls below
// the bound of its box (a small margin covers a compiler that fuses products
// into sums in one place and not the other).
//
// Points with the same coordinates (categorical scores take few values)
// stay balanced: a node is split at the median of (coordinate, position),
// so ties go to both sides, and a node whose points all coincide is a leaf
// of any size, its points in row order, measured once.
//
// A leaf's points are a block of the scored records' layout, so that their
// sums come from the scan's own block sums: the same sums to the bit, taken
// many rows at a time.
#ifndef ZELMOR_CLASSIFY_KD_TREE_H
#define ZELMOR_CLASSIFY_KD_TREE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KdTree {
public:
    // The most terms a tree serves; wider distances are left to the scan.
    static constexpr int max_terms = 64;

    // One neighbour found.
    struct Found {
        double dist;
        int32_t row;
    };

    // What one query needs besides the tree (one per thread), sized for a
    // tree by fit().
    struct Scratch {
        struct Visit {
            uint32_t node;
            double bound;
        };
        std::unique_ptr<Visit[]> stack;   // the nodes still to visit
        size_t room = 0;
        size_t measured = 0;              // points measured by the queries so far
    };

    // Room for n points of `terms` coordinates; false when there is no
    // memory.  The caller then fills coordinates() (row-major, n x terms)
    // and rows() (the row number of each point) and calls build().
    bool reserve(size_t n, int terms);
    double *coordinates() { return points.get(); }
    int32_t *rows() { return point_rows.get(); }

    // The tree over the points filled in, for the given weights of the terms
    // (positive, finite), built on up to `threads` threads of the team;
    // false when a coordinate is not finite (the sums could then be not a
    // number, which no bound covers) or there is no memory.
    bool build(const double *weight, int threads = 1);

    // Makes scratch fit this tree; false when there is no memory.
    bool fit(Scratch &scratch) const;

    // The nearest points to probe (`terms` scores), at most `slots` of them,
    // in (distance, row) order into found, none of them farther than the
    // keep-th nearest (1 <= keep <= slots); the point of row `skip` (-1:
    // none) is left out.  Returns how many were found.
    int nearest(const double *probe, int32_t skip, int slots, int keep, Found *found, Scratch &scratch) const;

    size_t size() const { return count; }
    int terms() const { return width; }

    // Gives back every array.
    void release() { *this = KdTree(); }

private:
    struct Node {
        uint32_t first, last;   // its points (in tree order once built)
        uint32_t left, right;   // its children; right is 0 for a leaf (no node's child is the root)
        uint32_t block;         // a leaf's first block of points
        int axis;               // an inner node's split: the left points are not above split, the right ones not below
        double split;
        bool same;              // a leaf whose points all coincide: its block holds one of them
    };
    // A part of the tree grown on its own (on a thread), its nodes numbered
    // from its root.
    struct Part {
        std::vector<Node> nodes;
        std::vector<double> sample;            // values of a term, for its median
        std::vector<uint32_t> order, moved;    // where a node's points go; its index, moved
        std::vector<double> corners;           // the two corners of a box
        int depth = 0;
    };
    size_t count = 0, room = 0, row_room = 0;
    int width = 0, depth = 0;
    bool unit = false;   // every weight exactly 1
    // the points, row-major, and their rows: as filled in, in tree order once built
    std::unique_ptr<double[]> points;
    std::unique_ptr<int32_t[]> point_rows, spare_rows;   // spare: where the rows go into tree order
    std::vector<double> weights;
    std::vector<Node> nodes;
    std::vector<double> boxes;    // per node the lower corner, then the upper one
    std::vector<double> blocks;   // the leaves' points, laid out as the scored records' blocks

    bool split(Part &part, Node &node, uint32_t *index, const double *from, double *to);
    void grow(Part &part, uint32_t *index, uint32_t first, uint32_t last, int level);
    double bound(uint32_t node, const double *probe) const;
};

#endif
