#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/traffic_stats.h"
#include "server/relay/udp_server.h"
#include "server/room_server/service_channels.h"

namespace pls {

// The media state of a started room that has had a user: its UDP relay, the traffic statistics of its
// client connections and of its relayed media, the viewer counts behind the most-watched user and the
// join statistics. Created with the room's first verified user and kept until the room stopped and its
// last holder left. Touched only on the room server's work thread under its mutex (the statistics
// objects are also written by the I/O and relay threads, under their own locks).
struct room_media {
  static constexpr uint64_t no_cid = ~uint64_t{0};

  // The room's report channels for the programs among its users.
  service_channels channels;
  bool stopping = false;
  uint64_t holders = 0;
  std::string name;

  // Bytes per second over the last statistics period and their peaks.
  uint64_t rate_in = 0, rate_out = 0, peak_rate_in = 0, peak_rate_out = 0;
  // Summed byte totals (connections and relay) at the last period.
  uint64_t last_total_in = 0, last_total_out = 0;
  // Totals already added to the server-wide statistics.
  uint64_t reported_tcp_in = 0, reported_tcp_out = 0, reported_media_in = 0, reported_media_out = 0;

  traffic_stats tcp_traffic;
  traffic_stats media_traffic;
  // Null when its thread could not be started.
  std::unique_ptr<udp_server> relay;

  uint64_t most_watched = no_cid;

  uint64_t paid_joins = 0;
  uint64_t other_joins = 0;
  uint32_t peak_users = 0;
  uint32_t peak_users_time = 0;

  // The cid's viewer count; 0 when it has no entry.
  uint32_t viewer_count(uint64_t cid) const;
  // Takes the cid's entry out and, with a count above 0, puts it back after every entry with at least
  // that count, so the user who reached a count first stays ahead of later ones.
  void set_viewer_count(uint64_t cid, uint32_t count);
  // The cid with the most viewers; no_cid when nobody has a viewer.
  uint64_t first_viewed() const { return viewer_counts.empty() ? no_cid : viewer_counts.front().first; }
  bool no_viewed() const { return viewer_counts.empty(); }

 private:
  // cid -> viewers, greatest first.
  std::vector<std::pair<uint64_t, uint32_t>> viewer_counts;
};

}  // namespace pls
