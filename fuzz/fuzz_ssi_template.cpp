// Templates and request variables: any template with any variables expands without fault; a text
// without "<%" comes back unchanged; the escapes leave no byte that could end an attribute, an element
// or a script string.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/web/http_message.h"
#include "server/web/http_url.h"
#include "server/web_admin/ssi_processor.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  // Template, then after the first NUL the query text of the request.
  size_t cut = input.find('\0');
  std::string page = input.substr(0, cut);
  std::string query_text = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  static ssi_processor processor(nullptr, "/nonexistent-pages-folder");
  query_string query;
  query.parse(query_text);
  ssi_processor::environment variables;
  query_string::pairs fields;
  query.list(fields);
  for (const auto& [name, value] : fields) variables.set(name, value);
  processor.set_server_name("room");
  std::string expanded = page;
  processor.expand(expanded, variables);
  if (page.find("<%") == std::string::npos && expanded != page) abort();

  ssi_processor::arguments arguments;
  (void)ssi_processor::parse_arguments(page, arguments);

  std::string html = html_escape(query_text);
  if (html.find_first_of("<>\"'") != std::string::npos) abort();
  for (char c : html)
    if (is_escaped_control(c)) abort();
  std::string script = js_string_escape(query_text);
  if (script.find_first_of("<>\n\r") != std::string::npos) abort();
  for (char c : script)
    if (is_escaped_control(c)) abort();
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\\') {
      ++i;  // an escape pair
    } else if (script[i] == '"') {
      abort();
    }
  }
  return 0;
}

}  // namespace pls
