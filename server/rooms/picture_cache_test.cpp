#include "server/rooms/picture_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/packet.h"
#include "engine/quiet_connection_testutil.h"
#include "engine/stream_framer.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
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

class sending_server : public tcp_server {
 public:
  sending_server() : tcp_server(false) {}
  ~sending_server() override { stop(); }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t cid, int32_t code, int32_t) override {
    if (code == EV_CONNECTION_CLOSED) remove_connection(cid);
  }
  bool holds(uint64_t cid) {
    std::lock_guard<ranked_mutex> lock(connections_mutex);
    return connections.count(cid) != 0;
  }
};

TEST_F(picture_cache_test, picture_at_the_limit_reaches_a_client_in_one_message) {
  // A picture travels whole in one message (62: id, data); the connection's send queue must take it,
  // with what is already waiting before it, instead of closing the client it is meant for.
  auto cache = open_cache();
  std::string image(picture_cache::max_image_bytes, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 4093);
  cache->store_image(7, image);
  packet message(62);
  message.add(0, uint32_t{7});
  message.add(1, cache->get_image(7));
  std::string frame = stream_framer::make_frame("PL10", 4, message.serialize_indexed());
  ASSERT_GT(frame.size(), picture_cache::max_image_bytes);
  std::string before(64 * 1024, 'c');  // chat lines queued ahead of it

  sending_server server;
  traffic_stats stats;
  server.start();
  int client = -1;
  sockaddr_in remote{};
  int accepted = accept_loopback(client, remote);
  auto connection = std::make_unique<quiet_connection>(accepted, &stats, remote);
  uint64_t cid = connection->cid;
  server.IncomingConnection(std::move(connection));
  server.send_data(before, cid);
  server.send_data(frame, cid);
  std::string got;
  ASSERT_TRUE(read_exact(client, before.size() + frame.size(), got, 30000));
  EXPECT_TRUE(got == before + frame);
  EXPECT_TRUE(server.holds(cid));
  close(client);
}

}  // namespace

}  // namespace pls
