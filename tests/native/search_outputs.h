// What one classifying call leaves, to compare calls that must leave the
// same: on other threads, or by another path to the neighbours.
#ifndef ZELMOR_TESTS_SEARCH_OUTPUTS_H
#define ZELMOR_TESTS_SEARCH_OUTPUTS_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classify/search.h"
#include "classify/vote.h"
#include "support/threads.h"
#include "matrix_values.h"
#include "r_double.h"
#include "search_call.h"

namespace {

// What one classifying call leaves: the caller's outputs, the misses at
// distance 0, and the list, decisions and vote arrays of its last record.
struct Left {
    int status = -1;
    std::vector<int> outcomes, zero_misses, poll, index, klass, ties;
    std::vector<double> error, misclass, shares, dist, votes, votes_ext;
    std::string printed;
};

Left classify(Search s, int threads, int level)
{
    const int K = s.classes;
    const size_t rows = (s.same_matrix ? s.train_rows.size() : s.test_rows.size()) / (size_t)s.columns;
    std::vector<double> counts((size_t)K * K, -3.0), shares(rows * K, -3.0);
    s.misclass = wrap(counts, (uint32_t)K, (uint32_t)K, "Misclass mat");
    s.shares = shares.data();
    s.level = level;
    set_thread_setting(threads);
    rdouble::take_output();
    Left l;
    l.status = s.run();
    l.printed = rdouble::take_output();
    l.outcomes = s.outcomes;
    l.error = s.error;
    l.misclass = counts;
    l.shares = shares;
    const int L = nn_slot_count;
    l.zero_misses.assign(zero_dist_misses, zero_dist_misses + nn_k_count);
    l.poll.assign(poll_result, poll_result + nn_k_count);
    l.index.assign(nearest_index, nearest_index + L);
    l.klass.assign(nearest_class, nearest_class + L);
    l.dist.assign(nearest_dist, nearest_dist + L);
    l.votes.assign(class_votes, class_votes + K);
    l.votes_ext.assign(class_votes_ext, class_votes_ext + K);
    l.ties.assign(tie_marks, tie_marks + K);
    return l;
}

void expect_same(const Left &a, const Left &b, const std::string &what)
{
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_EQ(a.outcomes, b.outcomes) << what;
    EXPECT_TRUE(same_bits(a.error, b.error)) << what;
    EXPECT_EQ(a.misclass, b.misclass) << what;
    EXPECT_TRUE(same_bits(a.shares, b.shares)) << what;
    EXPECT_EQ(a.zero_misses, b.zero_misses) << what;
    EXPECT_EQ(a.poll, b.poll) << what;
    EXPECT_EQ(a.index, b.index) << what;
    EXPECT_EQ(a.klass, b.klass) << what;
    EXPECT_TRUE(same_bits(a.dist, b.dist)) << what;
    EXPECT_EQ(a.votes, b.votes) << what;
    EXPECT_EQ(a.votes_ext, b.votes_ext) << what;
    EXPECT_EQ(a.ties, b.ties) << what;
}

// The training records classified by the others, with records start .. end - 1
// as the held-out fold.
void in_fold(Search &s, int start, int end)
{
    static int marker = 0;
    s.same_matrix = true;
    s.leave_one_out = 1;
    s.fold_marker = &marker;
    s.fold_start = start, s.fold_end = end;
}

}  // namespace

#endif
