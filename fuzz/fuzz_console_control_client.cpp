// The console's control client over what a control server sends: the stream framing, the login reply
// and every notification and answer, with live snapshots of every kind waiting for fetches and commits.
// Each input runs twice: for a full-control session and for a room session started for "R1", whose
// server may name other rooms. Whatever the server sends, the rooms held keep names within the server's
// limit, and an input is handled in time proportional to its size (a generous bound: a finding is a
// handler that does work per byte more than once, not a slow machine).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/client/control_peer_testutil.h"
#include "console/client/control_stream.h"
#include "console/client/pls_control_client.h"
#include "console/client/server_texts.h"
#include "engine/traffic_stats.h"

namespace {

using namespace pls;
using namespace pls::client;

class fuzz_client : public pls_control_client {
 public:
  explicit fuzz_client(traffic_stats* stats)
      : pls_control_client(stats, nullptr, nullptr, nullptr, nullptr, "127.0.0.1", 1, nullptr) {}
  using pls_control_client::adopt_session;
  // Hands the packets the stream queued to the handlers, as the work thread would.
  void drain() {
    std::deque<server_event> taken;
    {
      std::lock_guard<ranked_mutex> lock(events_mutex);
      taken.swap(events);
    }
    for (server_event& e : taken)
      if (e.code == EV_CONTROL_PACKET) receive_packet(e.data, e.cid);
  }
};

constexpr uint64_t cid = 5;

std::string framed(const packet& p) {
  std::string bytes = p.serialize();
  uint32_t n = static_cast<uint32_t>(bytes.size());
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out + bytes;
}

void run(const uint8_t* data, size_t size, int32_t kind) {
  traffic_stats stats;
  session_info session(kind, 1);
  if (kind == session_kind_remote_room) {
    connect_info c;
    c.SetRemoteRoom("127.0.0.1", 1, "R1", "pw");
    session.set_connect_info(c);
  }
  auto client = std::make_unique<fuzz_client>(&stats);
  client->adopt_session(cid, &session);
  control_stream stream(cid, sockaddr_in{}, client.get(), 2);
  // A login with one room, so snapshots of every kind exist to be filled and changed.
  const std::string start = framed(login_reply_with_room("R1"));
  stream.on_data(start.data(), static_cast<int32_t>(start.size()));
  client->drain();
  std::vector<ctrl_snapshot*> snapshots;
  for (int32_t kind = snapshot_kind_server_state; kind <= snapshot_kind_banlist; ++kind) {
    ctrl_snapshot* s = nullptr;
    if (client->get_snapshot(1, kind, "R1", snapshot_live, &s) != sdk_ok) continue;
    client->update_snapshot(s);
    snapshots.push_back(s);
  }
  stream.on_data(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  client->drain();
  for (ctrl_snapshot* s : snapshots) {
    client->update_snapshot(s);
    client->commit_snapshot(s);
    client->release_snapshot(s);
  }
  // The rooms the packets left (a second login reply or room list changes may have named others), each
  // with a snapshot of every kind made now and updated, as a console opening their pages would.
  ctrl_snapshot* list = nullptr;
  std::vector<std::string> rooms;
  if (client->get_snapshot(1, snapshot_kind_room_list, nullptr, 0, &list) == sdk_ok) {
    client->update_snapshot(list);
    for (const auto& [name, info] : static_cast<roomlist_snapshot*>(list)->rooms) {
      if (name.size() > max_server_name_bytes) std::abort();
      if (rooms.size() == 8) break;
      rooms.push_back(name);
    }
    client->release_snapshot(list);
  }
  for (const std::string& name : rooms) {
    for (int32_t kind = snapshot_kind_server_state; kind <= snapshot_kind_banlist; ++kind) {
      ctrl_snapshot* s = nullptr;
      if (client->get_snapshot(1, kind, name.c_str(), 0, &s) != sdk_ok) continue;
      client->update_snapshot(s);
      client->release_snapshot(s);
    }
  }
  client.reset();
  session.release();
}

// Ten seconds and a microsecond per byte: far above what a linear handler needs even under the
// sanitizers, so only work that grows faster than the input (or a hang) trips it.
std::chrono::microseconds time_allowed(size_t size) {
  return std::chrono::seconds(10) + std::chrono::microseconds(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto started = std::chrono::steady_clock::now();
  run(data, size, session_kind_remote);
  run(data, size, session_kind_remote_room);
  if (std::chrono::steady_clock::now() - started > time_allowed(size)) std::abort();
  return 0;
}
