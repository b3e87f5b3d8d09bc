/*
 * Checks the counters, the reset and the hash against exact values, with a fresh traffic_stats
 * wherever ids are expected to count from 0. One test shares an object between four threads and
 * compares sums and distinct ids afterwards, which a lost update would change. The hash checks
 * need no object.
 */
#include "engine/traffic_stats.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace pls {

namespace {

TEST(traffic_stats, ids_start_at_zero_and_count_up) {
  traffic_stats s;
  EXPECT_EQ(s.next_cid(), 0u);
  EXPECT_EQ(s.next_cid(), 1u);
  EXPECT_EQ(s.next_cid(), 2u);
}

TEST(traffic_stats, peeking_does_not_advance_and_the_second_counter_is_its_own) {
  traffic_stats s;
  EXPECT_EQ(s.peek_cid(), 0u);
  EXPECT_EQ(s.peek_cid(), 0u);
  EXPECT_EQ(s.next_cid(), 0u);
  EXPECT_EQ(s.peek_cid(), 1u);
  EXPECT_EQ(s.peek_aux_id(), 0u);
  EXPECT_EQ(s.next_aux_id(), 0u);
  EXPECT_EQ(s.next_aux_id(), 1u);
  EXPECT_EQ(s.peek_aux_id(), 2u);
  EXPECT_EQ(s.peek_cid(), 1u);  // the connection ids did not move with it
  // The second counter stands at 2 here, so reading 2 again shows that a reset keeps it too.
  s.reset();
  EXPECT_EQ(s.peek_aux_id(), 2u);
}

TEST(traffic_stats, stream_counts_and_peak) {
  traffic_stats s;
  s.stream_opened(stream_kind::audio_in);
  s.stream_opened(stream_kind::audio_in);
  s.stream_opened(stream_kind::video_in);
  EXPECT_EQ(s.stream_count(stream_kind::audio_in), 2);
  EXPECT_EQ(s.stream_count(stream_kind::audio_out), 0);
  EXPECT_EQ(s.stream_count(stream_kind::video_in), 1);
  EXPECT_EQ(s.stream_count(stream_kind::video_out), 0);
  int32_t overall = 0, peak = 0;
  s.stream_totals(overall, peak);
  EXPECT_EQ(overall, 3);
  EXPECT_EQ(peak, 3);

  // Only two of this kind are open, so its count goes 2, 1, 0, 0 while overall goes 3, 2, 1, 0,
  // although a video_in stream is still open.
  for (int i = 0; i < 3; ++i) s.stream_closed(stream_kind::audio_in);
  EXPECT_EQ(s.stream_count(stream_kind::audio_in), 0) << "a kind's count stops at 0";
  s.stream_totals(overall, peak);
  EXPECT_EQ(overall, 0) << "overall drops on every close";
  EXPECT_EQ(peak, 3);

  traffic_stats fresh;
  fresh.stream_closed(stream_kind::audio_out);
  fresh.stream_totals(overall, peak);
  EXPECT_EQ(overall, -1);
  EXPECT_EQ(fresh.stream_count(stream_kind::audio_out), 0);
}

TEST(traffic_stats, reset_clears_bytes_and_streams_but_keeps_ids) {
  traffic_stats s;
  s.next_cid();
  s.next_cid();
  s.add_bytes(10, 20);
  s.stream_opened(stream_kind::audio_out);
  s.reset();
  // Starting from 1 proves that the zeros were written by the call.
  uint64_t in = 1, out = 1;
  s.get_bytes(in, out);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);
  int32_t overall = 1, peak = 1;
  s.stream_totals(overall, peak);
  EXPECT_EQ(overall, 0);
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(s.stream_count(stream_kind::audio_out), 0);
  EXPECT_EQ(s.next_cid(), 2u);
}

TEST(traffic_stats, concurrent_callers_lose_no_bytes_and_share_no_ids) {
  traffic_stats s;
  constexpr int threads = 4, rounds = 20000;
  // Sized before the threads start, and each worker appends only to its own inner vector, so the
  // ids need no lock.
  std::vector<std::vector<uint64_t>> ids(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        s.add_bytes(1, 2);
        ids[t].push_back(s.next_cid());
        // Kinds 0 and 1 are each shared by two workers, so the same count is contended.
        s.stream_opened(static_cast<stream_kind>(t % 2));
        s.stream_closed(static_cast<stream_kind>(t % 2));
      }
    });
  }
  // The id vectors are read without a lock below, so every worker must have ended first.
  for (auto& w : workers) w.join();
  uint64_t in = 0, out = 0;
  s.get_bytes(in, out);
  EXPECT_EQ(in, uint64_t{threads} * rounds);
  EXPECT_EQ(out, uint64_t{threads} * rounds * 2);
  std::set<uint64_t> all;
  // The set drops duplicates: it reaches 4 * 20000 = 80000 only if no id was handed out twice.
  for (auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t{threads} * rounds);
  int32_t overall = 1, peak = 0;
  s.stream_totals(overall, peak);
  EXPECT_EQ(overall, 0);
  // How far the workers overlap depends on scheduling, so only a peak of at least 1 is certain.
  EXPECT_GE(peak, 1);
}

TEST(fnv1a64, known_values) {
  // Published FNV-1a 64-bit test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(fnv1a64("", 1234), 1234u) << "an empty text returns the start value";
  // The hash of "foo" is the state after three bytes, so it serves as the start for the rest.
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar")) << "chaining continues the hash";
}

}  // namespace

}  // namespace pls
