// A joining user's ban check against ban lists of growing size, and the role look-up of a big op list.
// Each row runs a reference beside ours in the same run (bench/side_by_side.h): for the ban check, a
// plain scan of the rules in list order where the first rule that matches decides, as the list reads; for
// the role, a std::unordered_map of upper-cased nicks.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/side_by_side.h"
#include "engine/utils.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

std::string dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255);
}

// The reference: the rules in list order, scanned whole until one matches.
struct plain_rule {
  bool deny = true;
  std::string nick;  // upper case; empty: any nick
  bool has_address = false;
  uint32_t address = 0, mask = 0;  // host order
};

uint32_t parse_address(const std::string& dotted_text) {
  in_addr a{};
  inet_pton(AF_INET, dotted_text.c_str(), &a);
  return ntohl(a.s_addr);
}

void add_plain(std::vector<plain_rule>& rules, const ban_record& record) {
  plain_rule rule;
  rule.deny = record.action != BAN_ALLOW;
  rule.nick = to_upper_ascii(record.nick);
  rule.has_address = !record.address.empty();
  if (rule.has_address) {
    rule.mask = parse_address(record.mask);
    rule.address = parse_address(record.address) & rule.mask;
  }
  rules.push_back(rule);
}

// `address` in network order, as the room server passes it.
bool plain_is_banned(const std::vector<plain_rule>& rules, const std::string& nick, uint32_t address) {
  const std::string upper = to_upper_ascii(nick);
  const uint32_t host = ntohl(address);
  for (const plain_rule& rule : rules) {
    if (!rule.nick.empty() && rule.nick != upper) continue;
    if (rule.has_address && (host & rule.mask) != rule.address) continue;
    return rule.deny;
  }
  return false;
}

// Half nick rules, a quarter address rules (single hosts and /24 networks), a quarter nick-and-address
// rules; deny and allow mixed, as the lists of busy rooms look. The same rules go to `plain`.
void fill_bans(roles_manager& roles, int count, std::vector<plain_rule>& plain) {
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
    add_plain(plain, item.record);
  }
}

// Calls per side per iteration: the checks of short lists take tens of nanoseconds.
int batch_for(int64_t rules) { return rules >= 100000 ? 1 : rules >= 1000 ? 16 : 256; }

void is_banned_no_match(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  std::vector<plain_rule> plain;
  fill_bans(roles, static_cast<int>(state.range(0)), plain);
  uint32_t user = htonl(0xC0A80101u);  // 192.168.1.1: outside every rule
  roles.is_banned("warmup", user);
  time_side_by_side(
      state, batch_for(state.range(0)), [&] { benchmark::DoNotOptimize(roles.is_banned("SomeNewUser", user)); },
      [&] { benchmark::DoNotOptimize(plain_is_banned(plain, "SomeNewUser", user)); });
}
BENCHMARK(is_banned_no_match)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void is_banned_last_rule_matches(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  std::vector<plain_rule> plain;
  int count = static_cast<int>(state.range(0));
  fill_bans(roles, count - 1, plain);
  ban_list_item last;
  last.record = ban_record{BAN_DENY, "", "172.16.0.0", "255.255.0.0", BAN_NO_EXPIRE, 0};
  uint32_t position = ~0u;
  roles.add_ban(last, position);
  add_plain(plain, last.record);
  uint32_t user = htonl(0xAC100505u);  // 172.16.5.5
  // A nick of no rule ("nick1" would match the list's second rule, and a scan would stop there).
  const std::string nick = "Visitor";
  if (!roles.is_banned(nick, user) || !plain_is_banned(plain, nick, user)) {
    state.SkipWithError("the last rule does not ban the user");
    return;
  }
  time_side_by_side(
      state, batch_for(count), [&] { benchmark::DoNotOptimize(roles.is_banned(nick, user)); },
      [&] { benchmark::DoNotOptimize(plain_is_banned(plain, nick, user)); });
}
BENCHMARK(is_banned_last_rule_matches)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A check right after an edit: the index is kept up to date by the edit itself, so nothing is rebuilt.
// The reference's list takes the same edit (a rule added at the front and taken out again).
void is_banned_after_edit(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  std::vector<plain_rule> plain;
  fill_bans(roles, static_cast<int>(state.range(0)), plain);
  uint32_t user = htonl(0xC0A80101u);
  double ours_s = 0, reference_s = 0;
  for (auto _ : state) {
    ban_list_item item;
    item.record = ban_record{BAN_DENY, "edited", "", "", BAN_NO_EXPIRE, 0};
    uint32_t position = 0;
    roles.add_ban(item, position);
    roles.remove_ban(item.id);
    add_plain(plain, item.record);
    plain.pop_back();
    const auto start = clock::now();
    benchmark::DoNotOptimize(roles.is_banned("SomeNewUser", user));
    const auto middle = clock::now();
    benchmark::DoNotOptimize(plain_is_banned(plain, "SomeNewUser", user));
    const auto end = clock::now();
    ours_s += std::chrono::duration<double>(middle - start).count();
    reference_s += std::chrono::duration<double>(end - middle).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ns"] = ours_s / n * 1e9;
  state.counters["ref_ns"] = reference_s / n * 1e9;
  state.counters["ratio"] = reference_s > 0 ? ours_s / reference_s : 0;
}
BENCHMARK(is_banned_after_edit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void get_role(benchmark::State& state) {
  bench_folder folder;
  roles_manager roles(folder.path(), nullptr);
  std::unordered_map<std::string, int32_t> plain;
  for (int i = 0; i < state.range(0); ++i) {
    roles.set_op({"Operator" + std::to_string(i), 1 + i % 4});
    plain[to_upper_ascii("Operator" + std::to_string(i))] = 1 + i % 4;
  }
  int i = 0, j = 0;
  time_side_by_side(
      state, 64, [&] { benchmark::DoNotOptimize(roles.get_role("operator" + std::to_string(i++ % 20000))); },
      [&] {
        auto it = plain.find(to_upper_ascii("operator" + std::to_string(j++ % 20000)));
        benchmark::DoNotOptimize(it == plain.end() ? ROLE_USER : it->second);
      });
}
BENCHMARK(get_role)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace pls
