#include "server/room_server/user_list_views.h"

#include "server/room_server/pl10_parser.h"

namespace pls {

user_list_views::view user_list_views::view_of(const pls_connection& recipient) {
  view v{recipient.parser->list_form(), {}};
  const auto& ignored = recipient.sets().ignored;
  if (ignored.empty()) return v;
  if (!listed_keys_made_) {
    for (const auto& [cid, user] : members_)
      if (user->logged_in && user->parser) listed_keys_.insert(user->name_key);
    listed_keys_made_ = true;
  }
  // Only the ignored users who are listed change the bytes: ignoring someone elsewhere shares the view.
  for (const std::string& key : ignored)
    if (listed_keys_.count(key)) v.ignored.push_back(key);
  return v;
}

std::shared_ptr<const std::string> user_list_views::frame_for(const pls_connection& recipient) {
  view v = view_of(recipient);
  auto found = frames_.find(v);
  if (found != frames_.end()) return found->second;
  // Built for this recipient: every other one with the same view would get the same bytes.
  std::string bytes;
  std::shared_ptr<const std::string> frame;
  if (PL10_parser::append_user_list(bytes, members_, recipient, v.form))
    frame = std::make_shared<const std::string>(std::move(bytes));
  frames_.emplace(std::move(v), frame);
  return frame;
}

}  // namespace pls
