#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/utils.h"
#include "server/rooms/control_interfaces.h"

namespace pls {

class server_manager;

// The control interface the web administration calls, applied directly to the rooms manager's data
// (settings through the schema, op list and ban list through the roles manager, files saved at once),
// with a counted TLS context, a trusted-address list and per-room states that tests set. Every call
// is recorded. Thread-safe: one mutex around everything.
class host_control : public pls_control {
 public:
  struct call {
    std::string operation;
    std::string room;
    std::string detail;
  };

  // `context` is not owned (null: no TLS context).
  host_control(server_manager* rooms, SSL_CTX* context);

  // --- set-up by tests
  void set_trusted(std::set<uint32_t> addresses);                // network order; loopback is always trusted
  void set_room_state(const std::string& room, uint32_t state);  // room_offline, room_connecting, room_online
  // A result other than 0 makes every list change refuse with it (1: a room that is not available,
  // `change_not_written`: a file that could not be written), and every settings change refuse as one whose
  // file could not be written (each value with `config_value_not_written`).
  void set_refusal(int32_t result);
  void set_context(SSL_CTX* context);
  int32_t context_references();
  std::vector<call> calls();

  // pls_control
  bool acquire_ssl_context(uint32_t& id, SSL_CTX*& context) override;
  void release_ssl_context(uint32_t id) override;
  bool is_trusted_address(uint32_t address) override;
  bool room_exists(const std::string& room) override;
  bool get_room_info(control_room_info& info) override;
  bool set_room_config(const std::string& room, const std::vector<std::pair<std::string, std::string>>& values,
                       std::vector<config_error>& errors) override;
  bool restore_room_config(const std::string& room, std::vector<std::pair<std::string, std::string>>& names) override;
  int32_t add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                             std::vector<oplist_error>& errors) override;
  int32_t delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) override;
  int32_t update_oplist_entry(const std::string& room, const std::string& old_nick,
                              const oplist_record& entry) override;
  int32_t add_banlist_entries(const std::string& room, const ban_record& record, int32_t position) override;
  int32_t replace_banlist_entry(const std::string& room, uint64_t id, const ban_record& record) override;
  int32_t move_banlist_entry(const std::string& room, uint64_t id, int32_t position, bool absolute) override;
  int32_t delete_banlist_entries(const std::string& room, const std::set<uint64_t>& ids) override;
  int32_t clear_banlist(const std::string& room) override;

 private:
  // The room's roles manager when changes are allowed; null otherwise (mutex held).
  roles_manager* roles_for_change(const std::string& room);
  void record(const std::string& operation, const std::string& room, const std::string& detail);

  std::mutex mutex_;
  server_manager* rooms_;
  SSL_CTX* context_;
  uint32_t context_id_ = 1;
  int32_t references_ = 0;
  std::set<uint32_t> trusted_;
  std::map<std::string, uint32_t, nocase_compare> states_;
  int32_t refusal_ = 0;
  std::vector<call> calls_;
};

}  // namespace pls
