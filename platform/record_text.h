#pragma once
// Values in the platform layers' small "key=value" records: "%", CR and LF escaped, so a value is always one
// line and comes back exactly as it was. Stateless; any thread.
#include <string>

namespace pls {

std::string escape_record_value(const std::string& value);
// Undoes escape_record_value; any other "%" sequence stays as written.
std::string unescape_record_value(const std::string& text);

}  // namespace pls
