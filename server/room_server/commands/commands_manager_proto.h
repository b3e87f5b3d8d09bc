#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pls {

// Argument rule bits of an action definition.
enum action_argument_rule : int32_t {
  ARG_ANY = 1,
  ARG_NOT_VARIABLE = 2,
  ARG_VARIABLE = 4,
  ARG_NUMERIC = 8,
  ARG_PREDEFINED = 16,
};

// Flags of a command unit.
enum command_flag : uint32_t {
  PREPASSWORD = 1,
  NOTRESTRICTED = 2,
  NOLOG = 4,
};

struct keyword_definition {
  int32_t id = 0;
  bool requires_value = true;
  bool numeric = false;
  bool predefined = false;
  std::set<std::string> values;
};

struct action_definition {
  int32_t id = 0;
  int32_t min_args = 0;
  int32_t max_args = 0;
  std::map<int32_t, int32_t> argument_rules;
  std::map<int32_t, std::set<std::string>> predefined_values;
};

struct action_argument {
  bool is_variable = false;
  int32_t variable = -1;
  std::string text;
};

struct action_call {
  int32_t action = 0;
  int32_t argument_count = 0;
  std::vector<action_argument> arguments;
};

struct command_unit {
  int32_t access_level = -1;
  int32_t numargs = 0;
  int32_t require_args = -1;
  std::string usage;
  uint32_t flags = 0;
  std::vector<action_call> actions;
};

struct command_entry {
  bool augmented = false;
  std::map<std::string, command_unit> units;
};

// Results of resolve_command.
enum resolve_result : int32_t {
  resolve_not_command = 0,
  resolve_unknown = 1,
  resolve_usage = 2,
  resolve_ready = 3,
};

// The chat command manager's base: the keyword table, the reader of the enciphered description file and
// its grammar, the command table it makes, the resolution of typed lines and the variable store of the
// command being run. One per server; loaded once at start by the main thread, then used only on the room
// server's work thread (the command table is read-only after loading, the variable store belongs to the
// one command being run).
class commands_manager_proto {
 public:
  static constexpr const char* default_command_name = ".default";
  static constexpr int64_t max_file_size = 1048576;
  // Indices 0..10 exist; %0..%9 are addressable from the file, %10 only by the argument split.
  static constexpr int32_t max_variable = 10;

  // `public_key_der`: the DER RSAPublicKey that deciphers the file.
  commands_manager_proto(const std::string& path, const std::map<std::string, int>& access_levels,
                         const std::string& public_key_der);
  virtual ~commands_manager_proto();
  commands_manager_proto(const commands_manager_proto&) = delete;
  commands_manager_proto& operator=(const commands_manager_proto&) = delete;

  virtual void register_actions() = 0;

  // Reads and parses the file; every fault is logged and skipped.
  void load();
  // Parses a deciphered description text into the command table.
  void parse_description(const std::string& text);

  int32_t resolve_command(const std::string& line, command_unit& unit);
  int32_t find_command(const std::string& name, command_unit& unit) const;
  int32_t find_sub_command(const std::string& name, const std::string& sub, command_unit& unit) const;
  int32_t default_command(command_unit& unit) const;
  bool split_arguments(const std::string& rest, const command_unit& unit);
  std::string usage_text(const std::string& name) const;

  void set_variable(int32_t index, const std::string& text);
  std::string get_variable(int32_t index) const;

  // Returns the keyword id, or -1 for an action line.
  int32_t check_command_argument(const std::vector<std::string>& tokens);
  bool check_action(const std::vector<std::string>& tokens, action_call& call);
  static int32_t variable_index(const std::string& token);

  const std::map<std::string, command_entry>& commands() const { return command_table; }
  const std::map<std::string, action_definition>& action_definitions() const { return actions; }
  // The level a unit gets when its file gives none that is valid.
  int32_t highest_level() const;

  // A block line's tokens.
  static std::vector<std::string> tokenize(const std::string& line);

 protected:
  std::map<std::string, action_definition> actions;

 private:
  void init_keywords();
  void file_block(const std::vector<std::vector<std::string>>& lines);

  std::string path;
  std::string public_key;
  std::map<std::string, keyword_definition> keywords;
  std::map<std::string, command_entry> command_table;
  std::map<int32_t, std::string> variables;
  std::map<std::string, int> access_levels;
};

}  // namespace pls
