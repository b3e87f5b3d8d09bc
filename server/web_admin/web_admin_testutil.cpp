/*
 * Builds a reproducible room on disk and opens a rooms manager over it. The constructor fixes the
 * time, writes the settings and op list, starts the manager and then adds the ban rules through
 * the room's roles manager, because the files hold none. Recorded pages depend on these values, so
 * changing one means recording them again.
 */
#include "server/web_admin/web_admin_testutil.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "engine/clock.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

namespace pls {

admin_fixture_profile::admin_fixture_profile() {
  // Set before the manager exists, so it never runs on real time here.
  clock_set_manual(1000, 1700000000);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  config_params::build_table();
  write_fixture_room(dir_.path());
  rooms_ = std::make_unique<server_manager>(dir_.path(), dir_.file("pl_server.conf"), true);
  roles_manager* roles = rooms_->get_room_roles(test_room);
  auto add = [roles](const std::string& nick, const std::string& address, int32_t action, int32_t period) {
    ban_list_item item;
    item.record.action = action;
    item.record.nick = nick;
    item.record.address = address;
    item.record.mask = address.empty() ? "" : "255.255.255.0";
    item.record.period = period;
    uint32_t position = 1000;
    roles->add_ban(item, position);
  };
  add("spammer", "", BAN_DENY, BAN_NO_EXPIRE);
  add("", "10.0.0.1", BAN_DENY, 0);
  // This nick mixes "$", a backslash, parentheses and markup, characters that template filling or
  // escaping could mangle.
  add("a$b\\(c)<i>", "", BAN_ALLOW, BAN_NO_EXPIRE);
}

// The manager goes first, while the clock is still manual and its folder still exists.
admin_fixture_profile::~admin_fixture_profile() {
  rooms_.reset();
  clock_set_real();
}

void write_fixture_room(const std::string& folder) {
  auto room = [&folder](const std::string& name) { return folder + test_room + "/" + name; };
  write_text_file(folder + "pl_server.conf", std::string("rooms_available=") + test_room + "\n");
  ::mkdir((folder + test_room).c_str(), 0700);
  write_text_file(room("pl_room.conf"), std::string("remote_access_password=") + test_room_password +
                                            "\noplist_require_cache=on\nspam_protection=on\n"
                                            "motd=<b>Hi & \"bye\"</b>\n");
  std::string oplist;
  // Zero padding keeps the names equally long and makes text order match numeric order.
  for (int i = 1; i <= 25; ++i) oplist += "FRIEND member" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  write_text_file(room("oplist.adv"), oplist);
}

// Without PLS_SOURCE_DIR the path is relative, so tests must then run from the source root.
std::string admin_testdata(const std::string& name) {
  const char* source = std::getenv("PLS_SOURCE_DIR");
  return std::string(source ? source : ".") + "/server/web_admin/testdata/" + name;
}

}  // namespace pls
