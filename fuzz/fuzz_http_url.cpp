// Request targets and form texts: whatever parses must compose back into text that parses to the same
// path and fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/web/http_url.h"

namespace pls {

namespace {

bool same_fields(const query_string& a, const query_string& b) {
  query_string::pairs pa, pb;
  a.list(pa);
  b.list(pb);
  return pa == pb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte only supplies the https flag, so an empty input has to stop here: data[0] would
  // be out of bounds and size - 1 would wrap around.
  if (size < 1 || size > 100000) return 0;
  bool https = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  query_string form;
  form.parse(text);
  query_string form_again;
  form_again.parse(form.serialize());
  if (!same_fields(form, form_again)) abort();
  (void)form.get_number(text, -1000, 1000);
  (void)parse_number_in_range(text, INT64_MIN, INT64_MAX);

  http_url url(https);
  if (!url.parse(text)) {
    // A refused text must leave nothing half-parsed behind: host, path and query empty, port 0.
    if (!url.host().empty() || !url.path().empty() || url.query().count() != 0 || url.port() != 0) abort();
    return 0;
  }
  if (!url.path().empty()) {
    http_url again(https);
    if (!again.parse(url.path_and_query())) abort();
    if (again.path() != url.path() || !same_fields(again.query(), url.query())) abort();
  }
  std::string full = url.to_string();
  // An empty composed text is accepted as it is and not parsed back.
  if (!full.empty()) {
    http_url again(https);
    if (!again.parse(full)) abort();
    // The effective ports are compared, so a port written out and the same one left to the default
    // count as equal.
    if (again.host() != url.host() || again.port_or_default() != url.port_or_default() || again.path() != url.path()) {
      abort();
    }
  }
  return 0;
}

}  // namespace pls
