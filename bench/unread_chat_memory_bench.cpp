// What logged-in chat clients that read nothing make the room server hold: N users of one room (over
// loopback, the room server of the tests' fixture, a second room beside it) read nothing while the room
// is given what its users can make it send, in one of three ways:
//  - pictures: each of them asks twice for a picture of the picture cache's largest size (4 MiB), which
//    its flood limits let through at once;
//  - user lists: the room's user list goes to every member 40 times, as 40 lines of /refresh (a user's
//    command) send it when each comes after the pace of the one before;
//  - chat: 10 other users say 400 lines of the longest length (2,000 bytes) each.
// Reported: what the queues of the room server count (their sum, the figure its bounds read) and the heap's
// growth (the allocator's own count: what the queues really cost, a chat line shared by every queue once),
// each in all and per user, and the users closed on the way (a queue past its own bound). Past the room
// server's bound for all chat queues (pls_server::default_chat_queue_bytes) the room waits for its own
// pictures and lists, so those rows stay near it however many users read nothing; the chat row counts
// every line against every queue but holds it once. The users are not left the 20 s after which the bound
// closes those that do not drain. No reference runs here: the figures are our own queues, measured the way
// the consoles' floods were (control_flood_memory_bench).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "engine/clock.h"
#include "engine/logger.h"
#include "server/room_server/chat_rules.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/config_keys.h"
#include "server/testing/room_server_testutil.h"

namespace pls {

namespace {

enum flood_kind : int64_t { pictures = 0, user_lists = 1, chat = 2 };

constexpr uint32_t picture_id = 4242;
constexpr int list_rounds = 40;
constexpr int talkers = 10;
constexpr int lines_per_talker = 400;

// A line's longest text is max_line_characters characters of up to 4 bytes: a numbered line of about
// max_line_bytes bytes.
std::string longest_line_tail() {
  std::string tail;
  for (size_t k = 0; k + 4 < max_line_characters; ++k) tail += "\xF0\x9F\x98\x80";
  return tail;
}

size_t heap_in_use() {
  malloc_trim(0);
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Waits until the server's queues stop growing (its work thread is done with what it was given).
size_t settled_queues(pls_server& server) {
  const auto queued = [&] { return server.queued_bytes_total(); };
  size_t last = queued();
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t now = queued();
    if (now != last) {
      last = now;
      quiet_since = std::chrono::steady_clock::now();
    }
  }
  return last;
}

void BM_unread_chat_memory(benchmark::State& state) {
  the_logger().console_mask = 0;
  const auto kind = static_cast<flood_kind>(state.range(0));
  const int users = static_cast<int>(state.range(1));
  for (auto _ : state) {
    room_server_fixture fixture("Lobby Other", "", nullptr, true);
    fixture.rooms().find_room("Lobby")->config->set_int(config_key::max_connections_acceptable, 2000);
    fixture.rooms().find_room("Lobby")->config->set_bool(config_key::spam_protection, false);
    int32_t lobby = fixture.start_room("Lobby");
    fixture.start_room("Other");
    if (lobby == 0) {
      state.SkipWithError("the room did not start");
      return;
    }
    fixture.server().locked([&] { fixture.pictures()->store_image(picture_id, std::string(4 * 1024 * 1024, 'p')); });
    std::list<joined_user> silent;
    for (int k = 0; k < users; ++k) {
      silent.emplace_back();
      if (!fixture.join(silent.back(), "Lobby", "silent" + std::to_string(k), {})) {
        state.SkipWithError("a join failed");
        return;
      }
    }
    std::list<joined_user> speakers;
    if (kind == chat) {
      for (int k = 0; k < talkers; ++k) {
        speakers.emplace_back();
        if (!fixture.join(speakers.back(), "Lobby", "talker" + std::to_string(k), {})) {
          state.SkipWithError("a join failed");
          return;
        }
      }
    }
    const size_t queued_before = settled_queues(fixture.server());
    const size_t heap_before = heap_in_use();
    if (kind == pictures) {
      packet ask(PACKET_TYPE_PICTURE_REQUEST);
      ask.add(0, picture_id);
      for (auto& u : silent) u.client.send(ask);
      for (auto& u : silent) u.client.send(ask);
    } else if (kind == user_lists) {
      // Each round once the one before went out (or waits, held) and its pace is over, passed by hand, so
      // that none is folded into the next.
      pls_server& server = fixture.server();
      const auto under_way = [&] {
        return server.locked(
            [&] { return !server.find_room(lobby)->held_lists.empty() && !server.over_chat_share(lobby); });
      };
      clock_set_manual(clock_ms());
      for (int round = 0; round < list_rounds; ++round) {
        clock_advance(pls_server::user_list_pace_ms);
        server.locked([&] { server.refresh_user_lists(lobby); });
        while (under_way()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      clock_set_real();
    } else {
      for (int n = 0; n < lines_per_talker; ++n) {
        for (auto& t : speakers) {
          packet say(PACKET_TYPE_TEXT);
          say.add(0, std::to_string(n) + longest_line_tail());
          say.add(1, std::string());
          fixture.server().locked([&] {
            if (pls_connection* c = fixture.server().find_connection(t.cid)) fixture.server().ProcessData(say, *c);
          });
        }
      }
    }
    const size_t queued = settled_queues(fixture.server()) - queued_before;
    const size_t heap_after = heap_in_use();
    const size_t heap = heap_after > heap_before ? heap_after - heap_before : 0;
    long closed = 0;
    for (auto& u : silent) closed += u.client.wait_closed(0) ? 1 : 0;
    const double mb = 1024.0 * 1024.0;
    state.counters["queued_MB"] = static_cast<double>(queued) / mb;
    state.counters["queued_MB_per_user"] = static_cast<double>(queued) / mb / users;
    state.counters["heap_MB"] = static_cast<double>(heap) / mb;
    state.counters["heap_MB_per_user"] = static_cast<double>(heap) / mb / users;
    state.counters["closed"] = static_cast<double>(closed);
    state.SetLabel(kind == pictures     ? "no reference: 2 pictures of 4 MiB asked per user"
                   : kind == user_lists ? "no reference: 40 user lists per member"
                                        : "no reference: 4,000 lines of 2,000 bytes from 10 talkers");
    speakers.clear();
    silent.clear();
  }
}

BENCHMARK(BM_unread_chat_memory)
    ->ArgsProduct({{pictures, user_lists, chat}, {100, 400}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

}  // namespace pls
