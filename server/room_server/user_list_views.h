#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/room_server/pls_connection.h"

namespace pls {

// The user list of one room as each of its members gets it, encoded once per distinct view and shared by
// every member with that view, as one chat line is shared by the queues of a room: a list to every member
// then costs O(members) per view instead of O(members) per member. A member's view is what its entries
// depend on: the entry form its client takes, and which of the listed users it ignores (their entries
// carry the ignored flag for it alone). Made for one pass of the work thread and dropped after it, while
// the room does not change; used only on the work thread under the server's mutex.
class user_list_views {
 public:
  explicit user_list_views(const std::map<uint64_t, pls_connection*>& members) : members_(members) {}
  user_list_views(const user_list_views&) = delete;
  user_list_views& operator=(const user_list_views&) = delete;

  // The framed list `recipient` (a member with a parser) gets: the very bytes its own build would give.
  // Null when nobody in the room is listed.
  std::shared_ptr<const std::string> frame_for(const pls_connection& recipient);
  // Views encoded so far.
  size_t encoded() const { return frames_.size(); }

 private:
  struct view {
    pls_connection::list_entry_form form;
    std::vector<std::string> ignored;  // the name keys of listed users the recipient ignores, ascending
    bool operator<(const view& other) const { return form != other.form ? form < other.form : ignored < other.ignored; }
  };
  view view_of(const pls_connection& recipient);

  const std::map<uint64_t, pls_connection*>& members_;
  // The name keys of the listed users, made for the first recipient who ignores anyone.
  std::set<std::string> listed_keys_;
  bool listed_keys_made_ = false;
  std::map<view, std::shared_ptr<const std::string>> frames_;
};

}  // namespace pls
