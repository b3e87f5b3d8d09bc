#include "server/rooms/picture_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1700000000;

class picture_cache_test : public ::testing::Test {
 protected:
  void SetUp() override { clock_set_manual(1, kStart); }
  void TearDown() override { clock_set_real(); }

  std::unique_ptr<picture_cache> open_cache() { return std::make_unique<picture_cache>(dir.path()); }
  std::string db_path() const { return dir.file("pl_cache.pcx"); }

  // Reads the file through a connection of its own, as another process would.
  std::vector<std::pair<int64_t, int64_t>> rows() {
    std::vector<std::pair<int64_t, int64_t>> out;
    CppSQLite3DB db;
    EXPECT_EQ(db.open(db_path()), SQLITE_OK);
    CppSQLite3Query q = db.query("select id, xtime from pcxdata order by id;");
    for (; !q.at_end(); q.next_row()) out.emplace_back(q.int_field(0), q.int_field(1));
    return out;
  }

  void run_sql(const std::string& sql) {
    CppSQLite3DB db;
    ASSERT_EQ(db.open(db_path()), SQLITE_OK);
    db.execute(sql);
  }

  // The days are moved on the calendar clock; the sweep's own clock steps past the sweep interval.
  void advance_days(double days) {
    const int64_t target = calendar_now() + static_cast<int64_t>(days * kDay);
    clock_advance(picture_cache::sweep_interval_ms);
    clock_set_calendar(target);
  }

  temp_folder dir;
};

}  // namespace

TEST_F(picture_cache_test, unknown_id_reads_empty_and_creates_nothing) {
  auto cache = open_cache();
  EXPECT_TRUE(cache->has_database());
  EXPECT_EQ(cache->get_image(42), "");
  EXPECT_EQ(cache->image_state(42), -1);
  EXPECT_FALSE(cache->has_image(42));
}

TEST_F(picture_cache_test, stored_image_survives_a_restart_and_is_read_on_demand) {
  const std::string gift("\x89PNG\x00\x01\x02", 7);
  {
    auto cache = open_cache();
    cache->store_image(7, gift);
    cache->store_image(0xFFFFFFF0u, "high id");
    EXPECT_EQ(cache->image_state(7), picture_cache::loaded);
    EXPECT_EQ(cache->get_image(7), gift);
  }
  auto cache = open_cache();
  EXPECT_EQ(cache->image_state(7), picture_cache::on_disk);
  EXPECT_TRUE(cache->has_image(7));
  EXPECT_EQ(cache->get_image(7), gift);
  EXPECT_EQ(cache->image_state(7), picture_cache::loaded);
  // Ids above 2^31 - 1 are stored negative and come back as the same 32 bits.
  EXPECT_EQ(cache->get_image(0xFFFFFFF0u), "high id");
  auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].first, -16);
  EXPECT_EQ(stored[1].first, 7);
}

TEST_F(picture_cache_test, sqlite_tool_lists_what_is_stored) {
  if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 tool not installed";
  auto cache = open_cache();
  cache->store_image(11, "a");
  cache->store_image(12, "b");
  cache->store_image(13, "");  // empty images never reach the file
  std::string command = "/usr/bin/sqlite3 '" + db_path() + "' 'select id from pcxdata order by id'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "11\n12\n");
}

TEST_F(picture_cache_test, same_id_stored_twice_keeps_the_first) {
  {
    auto cache = open_cache();
    cache->store_image(5, "first");
    cache->store_image(5, "second");
    EXPECT_EQ(cache->get_image(5), "first");
  }
  auto cache = open_cache();
  EXPECT_EQ(cache->get_image(5), "first");
}

TEST_F(picture_cache_test, empty_image_stays_in_memory_and_is_forgotten_after_a_day) {
  auto cache = open_cache();
  cache->expire(clock_ms());  // first sweep at start
  cache->store_image(9, "");
  EXPECT_EQ(cache->image_state(9), picture_cache::empty);
  EXPECT_TRUE(cache->has_image(9));
  EXPECT_TRUE(rows().empty());
  advance_days(0.5);
  cache->expire(clock_ms());
  EXPECT_EQ(cache->image_state(9), picture_cache::empty);
  advance_days(0.6);
  cache->expire(clock_ms());
  EXPECT_EQ(cache->image_state(9), -1);
}

TEST_F(picture_cache_test, sweep_runs_at_most_once_per_interval) {
  auto cache = open_cache();
  const uint64_t t0 = clock_ms();
  cache->expire(t0);  // the first call always sweeps
  cache->store_image(3, "");
  clock_set_calendar(kStart + 2 * kDay);
  cache->expire(t0 + picture_cache::sweep_interval_ms - 1);
  EXPECT_EQ(cache->image_state(3), picture_cache::empty);
  cache->expire(t0 + picture_cache::sweep_interval_ms);
  EXPECT_EQ(cache->image_state(3), -1);
}

TEST_F(picture_cache_test, unused_image_is_unloaded_after_a_day_and_read_again) {
  auto cache = open_cache();
  cache->store_image(1, "bytes");
  advance_days(1.01);
  cache->expire(clock_ms());
  EXPECT_EQ(cache->image_state(1), picture_cache::on_disk);
  EXPECT_EQ(cache->get_image(1), "bytes");
  EXPECT_EQ(cache->image_state(1), picture_cache::loaded);
}

TEST_F(picture_cache_test, loaded_image_unused_for_thirty_days_is_deleted_by_the_sweep) {
  auto cache = open_cache();
  cache->store_image(1, "old");
  cache->store_image(2, "fresh");
  advance_days(29);
  cache->get_image(2);
  advance_days(2);
  // Image 1 is still loaded only because no sweep ran in between.
  cache->expire(clock_ms());
  EXPECT_EQ(cache->image_state(1), -1);
  EXPECT_EQ(cache->image_state(2), picture_cache::on_disk);  // two days unused: unloaded, kept
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, 2);
}

TEST_F(picture_cache_test, image_on_disk_thirty_days_old_is_deleted_at_start) {
  {
    auto cache = open_cache();
    cache->store_image(1, "old");
    cache->store_image(2, "used later");
  }
  clock_set_calendar(kStart + 20 * kDay);
  {
    auto cache = open_cache();
    EXPECT_EQ(cache->get_image(2), "used later");
  }  // the last use reaches the file when the cache closes
  clock_set_calendar(kStart + 31 * kDay);
  auto cache = open_cache();
  EXPECT_EQ(cache->image_state(1), -1);
  EXPECT_EQ(cache->image_state(2), picture_cache::on_disk);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], std::make_pair(int64_t{2}, kStart + 20 * kDay));
}

TEST_F(picture_cache_test, sweep_writes_last_use_times_in_one_pass) {
  auto cache = open_cache();
  cache->store_image(1, "a");
  cache->store_image(2, "b");
  cache->expire(clock_ms());
  advance_days(3);
  EXPECT_TRUE(cache->has_image(1));
  EXPECT_EQ(rows()[0].second, kStart);  // not written on every use
  cache->expire(clock_ms());
  auto stored = rows();
  EXPECT_EQ(stored[0].second, kStart + 3 * kDay);
  EXPECT_EQ(stored[1].second, kStart);
}

TEST_F(picture_cache_test, image_whose_row_vanished_reads_empty_and_is_dropped) {
  {
    auto cache = open_cache();
    cache->store_image(4, "gone soon");
  }
  auto cache = open_cache();
  run_sql("delete from pcxdata where id = 4;");
  EXPECT_EQ(cache->get_image(4), "");
  EXPECT_EQ(cache->image_state(4), picture_cache::unreadable);
  EXPECT_TRUE(cache->has_image(4));
  cache->expire(clock_ms());
  EXPECT_EQ(cache->image_state(4), -1);
}

TEST_F(picture_cache_test, file_that_is_not_a_database_is_created_afresh) {
  write_text_file(db_path(), std::string(2048, 'x'));
  write_text_file(db_path() + "-journal", std::string(512, 'j'));
  auto cache = open_cache();
  ASSERT_TRUE(cache->has_database());
  cache->store_image(1, "new");
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_FALSE(path_exists(db_path() + "-journal"));
}

TEST_F(picture_cache_test, corrupt_database_is_created_afresh) {
  {
    auto cache = open_cache();
    for (uint32_t i = 1; i <= 50; ++i) cache->store_image(i, std::string(3000, static_cast<char>(i)));
  }
  // Keep the header page, ruin the pages behind it.
  std::string bytes = file_bytes(db_path());
  ASSERT_GT(bytes.size(), 8192u);
  for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
  write_text_file(db_path(), bytes);
  auto cache = open_cache();
  ASSERT_TRUE(cache->has_database());
  cache->store_image(77, "after repair");
  cache.reset();
  cache = open_cache();
  EXPECT_EQ(cache->get_image(77), "after repair");
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(picture_cache_test, locked_database_is_kept_and_the_cache_runs_in_memory) {
  {
    auto cache = open_cache();
    cache->store_image(1, "precious");
  }
  CppSQLite3DB holder;
  ASSERT_EQ(holder.open(db_path()), SQLITE_OK);
  holder.execute("begin exclusive;");
  {
    picture_cache cache(dir.path(), 20);
    EXPECT_FALSE(cache.has_database());
    cache.store_image(2, "memory only");
    EXPECT_EQ(cache.get_image(2), "memory only");
  }
  holder.execute("commit;");
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, 1);
}

TEST_F(picture_cache_test, database_that_cannot_be_created_leaves_a_memory_cache) {
  picture_cache cache(dir.file("missing/folder"));
  EXPECT_FALSE(cache.has_database());
  cache.store_image(1, "x");
  EXPECT_EQ(cache.get_image(1), "x");
  // Without a database nothing is unloaded, but thirty days unused still expire.
  advance_days(2);
  cache.expire(clock_ms());
  EXPECT_EQ(cache.image_state(1), picture_cache::loaded);
  advance_days(29);
  cache.expire(clock_ms());
  EXPECT_EQ(cache.image_state(1), -1);
}

TEST_F(picture_cache_test, requests_need_a_registered_room_and_are_shared) {
  auto cache = open_cache();
  EXPECT_EQ(cache->add_request(100, 1, 0), picture_cache::no_request_list);
  cache->reset_room_requests(1);
  cache->reset_room_requests(2);
  EXPECT_EQ(cache->add_request(100, 1, 1), picture_cache::added);
  EXPECT_EQ(cache->add_request(100, 1, 1), picture_cache::already_pending);
  EXPECT_EQ(cache->add_request(100, 2, 0), picture_cache::already_pending);
  EXPECT_EQ(cache->add_request(100, 3, 0), picture_cache::already_pending);
  EXPECT_EQ(cache->add_request(101, 3, 0), picture_cache::no_request_list);
}

TEST_F(picture_cache_test, waiters_must_match_the_request_kind) {
  auto cache = open_cache();
  cache->reset_room_requests(1);
  EXPECT_EQ(cache->add_waiter(100, 55, 1), picture_cache::not_pending);
  cache->add_request(100, 1, 1);
  EXPECT_EQ(cache->add_waiter(100, 55, 0), picture_cache::not_pending);
  EXPECT_EQ(cache->add_waiter(100, 55, 1), picture_cache::done);
  EXPECT_EQ(cache->add_waiter(100, 56, 1), picture_cache::done);
  uint32_t kind = 99;
  std::string data;
  std::set<uint64_t> waiters;
  ASSERT_EQ(cache->complete_upload(100, 1, kind, data, waiters), picture_cache::done);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(waiters, (std::set<uint64_t>{55, 56}));
}

TEST_F(picture_cache_test, chunks_assemble_and_chunk_one_restarts) {
  auto cache = open_cache();
  cache->reset_room_requests(1);
  EXPECT_EQ(cache->add_chunk(100, "x", 1, 2), picture_cache::not_pending);
  cache->add_request(100, 1, 0);
  EXPECT_EQ(cache->add_chunk(100, "stale", 1, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, "-old", 2, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, "AB", 1, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, "CD", 2, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, "EF", 3, 3), picture_cache::done);
  uint32_t kind = 9;
  std::string data;
  std::set<uint64_t> waiters{123};
  ASSERT_EQ(cache->complete_upload(100, 1, kind, data, waiters), picture_cache::done);
  EXPECT_EQ(data, "ABCDEF");
  EXPECT_EQ(kind, 0u);
  EXPECT_TRUE(waiters.empty());
  // Completed: no longer pending, and the room may ask for it again.
  EXPECT_EQ(cache->complete_upload(100, 1, kind, data, waiters), picture_cache::not_pending);
  EXPECT_EQ(cache->add_request(100, 1, 0), picture_cache::added);
}

TEST_F(picture_cache_test, a_download_growing_past_the_size_cap_is_dropped) {
  auto cache = open_cache();
  cache->reset_room_requests(1);
  cache->add_request(100, 1, 0);
  const std::string quarter(picture_cache::max_image_bytes / 4, 'q');
  // Chunk numbers that never reach the count: the data may reach the cap exactly, not pass it.
  EXPECT_EQ(cache->add_chunk(100, quarter, 1, 255), picture_cache::added);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache->add_chunk(100, quarter, 2, 255), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, "x", 2, 255), picture_cache::not_pending);
  EXPECT_EQ(cache->add_chunk(100, quarter, 2, 255), picture_cache::not_pending);
  uint32_t kind = 0;
  std::string data;
  std::set<uint64_t> waiters;
  EXPECT_EQ(cache->complete_upload(100, 1, kind, data, waiters), picture_cache::not_pending);
  EXPECT_FALSE(cache->has_image(100));

  // The room may ask again, and an image of exactly the cap, restarted by chunk 1, completes.
  ASSERT_EQ(cache->add_request(100, 1, 0), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, quarter, 1, 2), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(100, quarter + quarter + quarter, 2, 2), picture_cache::done);
  ASSERT_EQ(cache->complete_upload(100, 1, kind, data, waiters), picture_cache::done);
  EXPECT_EQ(data.size(), picture_cache::max_image_bytes);

  // Chunk 1 starts afresh, so a restart after a large partial download is not counted against it.
  ASSERT_EQ(cache->add_request(200, 1, 0), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(200, quarter + quarter + quarter, 1, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(200, quarter + quarter + quarter, 1, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(200, quarter, 2, 3), picture_cache::added);
  EXPECT_EQ(cache->add_chunk(200, "y", 3, 3), picture_cache::not_pending);
}

TEST_F(picture_cache_test, dropping_a_room_forgets_its_pending_images_only) {
  auto cache = open_cache();
  cache->reset_room_requests(1);
  cache->reset_room_requests(2);
  cache->add_request(100, 1, 0);
  cache->add_request(200, 2, 0);
  cache->drop_requests(1);
  cache->drop_requests(77);  // unknown room: ignored
  EXPECT_EQ(cache->add_chunk(100, "x", 1, 1), picture_cache::not_pending);
  EXPECT_EQ(cache->add_chunk(200, "x", 1, 1), picture_cache::done);
  EXPECT_EQ(cache->add_request(100, 1, 0), picture_cache::no_request_list);
  // A reset drops the earlier requests as well and registers an empty list.
  cache->reset_room_requests(2);
  EXPECT_EQ(cache->add_chunk(200, "x", 1, 1), picture_cache::not_pending);
  EXPECT_EQ(cache->add_request(200, 2, 0), picture_cache::added);
}

}  // namespace pls
