// A joining user's ban check against ban lists of growing size, and the role look-up of a big op list.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <memory>
#include <random>
#include <string>

#include "bench/bench_folder.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

std::string dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255);
}

// Half nick rules, a quarter address rules (single hosts and /24 networks), a quarter nick-and-address
// rules; deny and allow mixed, as the lists of busy rooms look.
void fill_bans(roles_manager& roles, int count) {
  std::mt19937 rng(7);
  for (int i = 0; i < count; ++i) {
    ban_list_item item;
    item.record.action = (i % 10 == 0) ? BAN_ALLOW : BAN_DENY;
    uint32_t address = 0x0A000000u | (rng() & 0x00FFFFFFu);
    switch (i % 4) {
      case 0:
      case 1: item.record.nick = "nick" + std::to_string(i); break;
      case 2:
        item.record.address = dotted(address);
        item.record.mask = (i % 8 == 2) ? "255.255.255.255" : "255.255.255.0";
        break;
      case 3:
        item.record.nick = "user" + std::to_string(i);
        item.record.address = dotted(address);
        item.record.mask = "255.255.255.255";
        break;
    }
    uint32_t position = ~0u;
    roles.add_ban(item, position);
  }
}

void is_banned_no_match(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  fill_bans(roles, static_cast<int>(state.range(0)));
  uint32_t user = htonl(0xC0A80101u);  // 192.168.1.1: outside every rule
  roles.is_banned("warmup", user);
  for (auto _ : state) benchmark::DoNotOptimize(roles.is_banned("SomeNewUser", user));
}
BENCHMARK(is_banned_no_match)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void is_banned_last_rule_matches(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  int count = static_cast<int>(state.range(0));
  fill_bans(roles, count - 1);
  ban_list_item last;
  last.record = ban_record{BAN_DENY, "", "172.16.0.0", "255.255.0.0", BAN_NO_EXPIRE, 0};
  uint32_t position = ~0u;
  roles.add_ban(last, position);
  uint32_t user = htonl(0xAC100505u);  // 172.16.5.5
  for (auto _ : state) benchmark::DoNotOptimize(roles.is_banned("nick1", user));
}
BENCHMARK(is_banned_last_rule_matches)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A check right after an edit: the index is kept up to date by the edit itself, so nothing is rebuilt.
void is_banned_after_edit(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  fill_bans(roles, static_cast<int>(state.range(0)));
  uint32_t user = htonl(0xC0A80101u);
  for (auto _ : state) {
    state.PauseTiming();
    ban_list_item item;
    item.record = ban_record{BAN_DENY, "edited", "", "", BAN_NO_EXPIRE, 0};
    uint32_t position = 0;
    roles.add_ban(item, position);
    roles.remove_ban(item.id);
    state.ResumeTiming();
    benchmark::DoNotOptimize(roles.is_banned("SomeNewUser", user));
  }
}
BENCHMARK(is_banned_after_edit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void get_role(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  for (int i = 0; i < state.range(0); ++i) roles.set_op({"Operator" + std::to_string(i), 1 + i % 4});
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(roles.get_role("operator" + std::to_string(i++ % 20000)));
}
BENCHMARK(get_role)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace pls
