#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/tcp_connection_proto.h"
#include "server/web/name_value_container.h"

namespace pls {

class roles_manager;
class server_manager;

// Escape modes of the directives that print a value. Pages get HTML-escaped values unless a directive
// names another mode: 2 for a JavaScript string, 0 (or any other number) for the raw text.
enum : int32_t { ESCAPE_RAW = 0, ESCAPE_HTML = 1, ESCAPE_JS = 2 };

// `"` as `\"` and `\` as `\\`; also `<`, `>`, `&`, CR and LF as \u escapes, so a value can neither end
// its string nor the script element around it, and the other control bytes (tab aside) so that none
// reaches the page raw.
std::string js_string_escape(const std::string& text);
// The text in the given escape mode.
std::string escape_for_mode(const std::string& text, int32_t mode);

// Expands the directives of a template ("<%Name(arguments)%>") with the variables of the request and
// the data of the room named by server_name. Includes stay under the document root. One object per
// handler; the web server's work thread only.
class ssi_processor {
 public:
  using environment = name_value_container<>;
  using arguments = std::vector<std::string>;
  using directive = std::function<bool(ssi_processor&, const arguments&, std::string&)>;

  static constexpr int32_t max_include_depth = 10;
  // The longest page built: a page is one answer, and an answer longer than one of the largest messages
  // would not fit what a connection may have waiting. A list page past it is refused, not built.
  static constexpr size_t max_page_bytes = tcp_connection_proto::largest_message;
  static constexpr const char* server_name_variable = "$ServerName";

  // `rooms` may be null: the room data directives then fail (and "Value" prints defaults).
  ssi_processor(server_manager* rooms, const std::string& document_root);

  // The expanded content of the file; empty when it cannot be read.
  std::string render_file(const std::string& path, const environment& variables);
  // Replaces `text` by its expansion.
  void expand(std::string& text, const environment& variables);
  // One directive from its "<%" to its "%>"; false leaves it unexpanded.
  bool run_directive(const std::string& text, std::string& out);
  // The text after "(" up to the end of the directive's inner text.
  static bool parse_arguments(const std::string& text, arguments& out);

  void set_server_name(const std::string& name) { server_name_ = name; }
  // True when a list directive of the last file rendered stopped because the page would pass
  // max_page_bytes; its output is then empty.
  bool page_too_long() const { return page_too_long_; }

 private:
  bool include(const arguments& args, std::string& out);
  bool value(const arguments& args, std::string& out);
  bool print_oplist_group(const arguments& args, std::string& out);
  bool oplist_records_count(const arguments& args, std::string& out);
  bool print_banlist_group(const arguments& args, std::string& out);
  bool banlist_records_count(const arguments& args, std::string& out);
  bool get_environment_variable(const arguments& args, std::string& out);
  bool environment_variable_exists(const arguments& args, std::string& out);
  bool get_errors_array(const arguments& args, std::string& out);

  // The room's roles manager, and the page's start and size, for a list directive whose arguments pass;
  // null otherwise.
  roles_manager* list_page(const arguments& args, const char* start_name, const char* size_name, int32_t& start,
                           int32_t& size) const;
  // start and size of a list page from the variables and the directive's second argument.
  void page_bounds(const char* start_name, const char* size_name, const arguments& args, int32_t& start,
                   int32_t& size) const;
  // Appends one filled record to a list directive's output; false (the output emptied) once the page would
  // pass max_page_bytes.
  bool append_record(std::string& out, const std::string& record);

  server_manager* rooms_;
  std::string document_root_;
  std::string server_name_;
  std::string template_folder_;
  environment environment_;
  int32_t include_depth_ = 1;
  bool page_too_long_ = false;
  std::map<std::string, directive> directives_;
};

// True for an argument that begins and ends with a double quote (at least two bytes).
bool is_quoted_argument(const std::string& argument);
// True for an optional "-" followed by at least one decimal digit; `value` gets it (clamped to i32).
bool integer_argument(const std::string& argument, int32_t& value);

}  // namespace pls
