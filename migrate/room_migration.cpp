/*
 * Turns the current room of an older installation into a room folder the server can load. The
 * room's index selects its name, password and active flag; the checks that can refuse the room run
 * before anything is created. The room's own file is then filled from the sample and the old
 * settings, and the server's file is changed last, so it does not list a room whose settings could
 * not be saved. Old values pass through typed getters whose second argument stands in for a
 * missing or unreadable value.
 */
#include "migrate/room_migration.h"

#include "engine/config_file.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "migrate/install_log.h"
#include "migrate/old_config_file.h"
#include "migrate/root_config.h"
#include "platform/atomic_file.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/profile_files.h"

namespace pls {

namespace {

// The room's files hold its passwords and lists: only the server's account reads them.
void copy_if_absent(const std::string& from, const std::string& to) { copy_new_file(from, to, 0600); }

// Appends `name` to the space-separated list under `key`.
void append_to_list(config_file& store, const char* key, const std::string& name) {
  // An empty list gets no leading space: "A B" becomes "A B Lobby", while an empty list becomes
  // just "Lobby".
  std::string list = store.get_value(key);
  if (!list.empty()) list += ' ';
  list += name;
  store.set_value(key, list);
}

// Passwords that are only compared are stored hashed, never in clear.
void set_compared_password(config_file& store, const char* key, const std::string& clear) {
  store.set_value(key, password_for_storage(clear));
}

// Sets the migrated keys over whatever the sample put in the store; keys not named here keep the
// sample's value. Nothing reaches the disk until the caller saves.
void write_room_settings(config_file& room, const old_config_file& settings, const std::string& name,
                         const std::string& password) {
  room.set_value(config_key::logon_name, name);
  // The room sends this one on to the Central Server, so it is kept enciphered, not hashed.
  if (password.empty())
    room.set_value(config_key::logon_password, "");
  else
    room.set_secret(config_key::logon_password, password);
  set_compared_password(room, config_key::add_owner_password, settings.get_value("AddownerPassword"));
  room.set_bool(config_key::commands_enabled, settings.get_bool("CommandsEnabled", true));
  std::string ban_time = ban_time_text(settings.get_int("DefaultBanTime", 3));
  // A number outside 0 to 5 gives an empty text and the key is left alone: for 7 the sample's
  // "month" stays. A missing number falls back to 3, which is "halfmonth".
  if (!ban_time.empty()) room.set_value(config_key::default_ban_time, migrated_ban_time(ban_time));
  room.set_bool(config_key::disable_hyperlinks, settings.get_bool("DisableHyperLinks", true));
  room.set_bool(config_key::disable_talk_controls, settings.get_bool("DisableTalk", false));
  room.set_int(config_key::max_connections_acceptable, settings.get_int("MaxConnectionsAcceptable", 2000));
  room.set_int(config_key::line_breaks_count, settings.get_int("LineBreaksCount", 10));
  room.set_value(config_key::motd, settings.get_value("MOTD"));
  room.set_bool(config_key::require_agreement, settings.get_bool("MOTDPresent", false));
  room.set_bool(config_key::deny_bots, settings.get_bool("NoBotsAllowed", true));
  room.set_bool(config_key::spam_protection, settings.get_bool("SpamProtection", true));
  room.set_bool(config_key::disable_cams, settings.get_bool("NoWebcams", false));
  room.set_bool(config_key::only_owners_set_topic, settings.get_bool("OwnersSetTopic", false));
  room.set_bool(config_key::password_protected_room, settings.get_bool("PasswordProtection", false));
  set_compared_password(room, config_key::room_password, settings.get_value("PasswordText"));
  room.set_bool(config_key::teens_only, settings.get_bool("TeensOnly", false));
  room.set_int(config_key::talk_time_limit, settings.get_int("TalkTime", 30));
  room.set_int(config_key::block_mic_time, settings.get_int("BlockMicTime", 900));
  room.set_int(config_key::punish_expire_time, settings.get_int("PunishExpireTime", 3600));
}

}  // namespace

std::string migrated_ban_time(const std::string& text) {
  // The server has no week: its nearest period is half a month (15 days; a day would cut every default
  // ban to a seventh). Left as "week", the server would silently make it a month.
  return text == "week" ? "halfmonth" : text;
}

std::string ban_time_text(int number) {
  static const char* const texts[] = {"hour", "day", "week", "halfmonth", "month", "year"};
  // The bounds match the six texts above; a new text needs a new upper bound.
  if (number < 0 || number > 5) return std::string();
  return texts[number];
}

migration_result migrate_room(const std::string& old_folder_arg, const std::string& new_folder_arg,
                              const std::string& data_folder) {
  // Both folders end in "/" after this, so file names can be appended directly. The data folder is
  // used as given.
  std::string old_folder = normalize_folder(old_folder_arg);
  std::string new_folder = normalize_folder(new_folder_arg);

  old_config_file settings_index(old_folder + "settings.conf");
  // Without a readable index the room is number 0.
  int current = settings_index.get_int("current", 0);
  old_config_file rooms(old_folder + "rooms.conf");
  // The index is part of each key: current=1 reads room1, smnp1, password1 and smia1.
  std::string name = rooms.get_value(string_format("room%d", current));
  if (name.empty()) return migration_result::no_room;
  // The name becomes a folder name: the same check as every room the server creates or loads.
  if (!is_valid_room_name(name)) return migration_result::bad_room_name;
  std::string password;
  // With the flag off or missing the password stays empty, and write_room_settings then stores an
  // empty value even if the old file holds one.
  if (rooms.get_bool(string_format("smnp%d", current), false))
    password = rooms.get_value(string_format("password%d", current));
  bool make_active = rooms.get_bool(string_format("smia%d", current), false);

  if (data_folder.empty()) return migration_result::no_data_folder;
  old_config_file settings(old_folder + "vovorezavoziv.conf");

  std::string room_folder = data_folder + name + "/";
  // The folder alone decides this, whatever is in it, so a second migration of the same room stops
  // here before either configuration file is opened.
  if (path_exists(room_folder)) return migration_result::room_exists;
  if (!make_folders(room_folder, 0700)) return migration_result::failed;

  // The result is not checked: without a sample the save below creates a file with the migrated
  // keys only.
  copy_if_absent(new_folder + room_config_sample_name, room_folder + room_config_file_name);
  {
    config_file2 room;
    room.open(room_folder + room_config_file_name, false);
    // Each list is optional. A missing one leaves no file in the room folder and does not stop the
    // other.
    copy_if_absent(old_folder + banlist_file_name, room_folder + banlist_file_name);
    copy_if_absent(old_folder + oplist_file_name, room_folder + oplist_file_name);
    write_room_settings(room, settings, name, password);
    room.save();
    // A store still dirty after saving was not written. Returning here keeps the room out of the
    // server's lists.
    if (room.dirty()) return migration_result::failed;
  }

  config_file2 global;
  global.open(data_folder + server_config_file_name, false);
  append_to_list(global, config_key::rooms_available, name);
  if (make_active) append_to_list(global, config_key::rooms_active, name);
  global.save();
  if (global.dirty()) {
    install_log(data_folder, "room " + name + " migrated, but " + server_config_file_name + " could not be written" +
                                 (last_write_error().empty() ? "" : " (" + last_write_error() + ")"));
    return migration_result::failed;
  }
  std::string line = "room " + name + " migrated from " + old_folder;
  std::string old_ban_time = ban_time_text(settings.get_int("DefaultBanTime", 3));
  // Only number 2 differs, "week" against "halfmonth". An unknown number gives two empty texts, so
  // no note is added for it.
  if (old_ban_time != migrated_ban_time(old_ban_time))
    line += "; default ban time \"" + old_ban_time + "\" written as \"" + migrated_ban_time(old_ban_time) +
            "\", the nearest period the server accepts";
  install_log(data_folder, line);
  return migration_result::migrated;
}

}  // namespace pls
