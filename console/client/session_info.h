#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "console/client/connect_info.h"
#include "console/shell/records/session_kinds.h"
#include "engine/utils.h"

namespace pls {

// Session states.
inline constexpr int32_t session_state_connecting = 1;
inline constexpr int32_t session_state_connected = 2;
inline constexpr int32_t session_state_login_sent = 3;
inline constexpr int32_t session_state_wrong_logon = 4;
inline constexpr int32_t session_state_logged_in = 5;
inline constexpr int32_t session_state_finished = 6;  // new or finished

// Default-section flags that say the user chose to keep a password with a saved session: remote full
// control keeps its login and password under "save_session", a remote room its password under
// "save_password". Only the value "on" sets a flag.
inline constexpr const char* save_session_setting = "save_session";
inline constexpr const char* save_password_setting = "save_password";
inline constexpr const char* setting_on = "on";

// What the console's views see of a control session.
class session_info_intf {
 public:
  virtual void add_ref() = 0;
  virtual void release() = 0;
  virtual int32_t get_id() const = 0;
  virtual std::string get_name() const = 0;
  virtual int32_t get_kind() const = 0;
  virtual int32_t get_state() const = 0;
  virtual std::string get_finish_reason() const = 0;
  virtual bool get_connect_info(connect_info& out) const = 0;
  virtual int32_t set_connect_info(const connect_info& info) = 0;
  virtual bool has_section(const std::string& section) const = 0;
  virtual void get_sections(std::vector<std::string>& out) const = 0;
  // An empty section name means the default section (the one with the empty name).
  virtual bool has_setting(const std::string& key, const std::string& section = "") const = 0;
  virtual bool get_setting(const std::string& key, std::string& value, const std::string& section = "") const = 0;
  virtual bool get_settings(std::list<std::pair<std::string, std::string>>& out,
                            const std::string& section = "") const = 0;
  virtual bool set_setting(const std::string& key, const std::string& value, const std::string& section = "") = 0;
  virtual bool remove_setting(const std::string& key, const std::string& section = "") = 0;
  virtual int32_t clear_section(const std::string& section = "") = 0;

 protected:
  ~session_info_intf() = default;
};

// One control session: kind, connection data, progress, finish reason and a small settings store of
// sections of key/value texts (names ignore letter case). Also a saved session, through serialize and
// deserialize. Created and deleted by the client manager; the reference count never frees the object.
// Thread-safe: every operation takes the object's own lock and calls out to nothing while holding it.
class session_info final : public session_info_intf {
 public:
  session_info(int32_t kind, int32_t id);
  session_info(const session_info&) = delete;
  session_info& operator=(const session_info&) = delete;

  void add_ref() override;
  // Refused (and logged) at 0.
  void release() override;
  int32_t get_id() const override { return id_; }
  std::string get_name() const override;
  int32_t get_kind() const override { return kind_; }
  int32_t get_state() const override;
  std::string get_finish_reason() const override;
  // True only for kinds 2, 3 and 4 whose connection data is of the session's kind; out is cleared first.
  bool get_connect_info(connect_info& out) const override;
  // 0 stored; -1 the session is not new or finished; 1 another kind of record or session.
  int32_t set_connect_info(const connect_info& info) override;
  bool has_section(const std::string& section) const override;
  void get_sections(std::vector<std::string>& out) const override;
  bool has_setting(const std::string& key, const std::string& section = "") const override;
  bool get_setting(const std::string& key, std::string& value, const std::string& section = "") const override;
  bool get_settings(std::list<std::pair<std::string, std::string>>& out,
                    const std::string& section = "") const override;
  // False when the section does not exist: setting a key never creates a section.
  bool set_setting(const std::string& key, const std::string& value, const std::string& section = "") override;
  bool remove_setting(const std::string& key, const std::string& section = "") override;
  // The number of keys removed; -1 when the section does not exist.
  int32_t clear_section(const std::string& section = "") override;

  // The reason is kept only with state 6. A new connection or login forgets the login delay of the last.
  void set_state(int32_t state, const char* reason);
  // The server delays this login after failed ones (from this address, or to this account from anywhere):
  // what the user is told while it waits, as "the server delays logins after failed ones from this
  // address: 3 s"; empty when the server said nothing of a delay.
  void set_login_delay(uint32_t ms, bool from_address);
  std::string login_delay_text() const;
  // Remote full control only.
  bool set_credentials(const std::string& login, const std::string& password);
  bool add_section(const std::string& section);
  // The default section cannot be removed.
  bool remove_section(const std::string& section);

  int32_t get_refcount() const;
  // Only the client manager names a session, keeping the name equal to its saved-session key.
  void set_name(const std::string& name);

  // The saved form; false for a session without a name. A password goes into it only when the user
  // chose to keep it (see save_session_setting).
  bool serialize(std::string& out) const;
  // Rebuilds a saved session under `id`; false, creating nothing, for bytes that are no saved session.
  static bool deserialize(const std::string& data, int32_t id, session_info** out);

 private:
  using section_map = std::map<std::string, std::string, nocase_compare>;
  using settings_map = std::map<std::string, section_map, nocase_compare>;

  bool password_kept() const;
  std::string inner_connect_packet() const;
  static bool read_inner_connect_packet(int32_t kind, const std::string& bytes, connect_info& out);

  const int32_t id_;
  const int32_t kind_;
  mutable std::mutex mutex_;
  int32_t refcount_ = 1;
  std::string name_;
  int32_t state_ = session_state_finished;
  std::string finish_reason_;
  uint32_t login_delay_ms_ = 0;
  bool login_delay_from_address_ = false;
  connect_info connect_;
  settings_map settings_;
};

}  // namespace pls
