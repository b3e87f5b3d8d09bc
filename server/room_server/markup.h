#pragma once
#include <string>

namespace pls {

// A user-chosen text (a nick) made safe to put inside the server's own markup texts: "&", "<", ">" and '"'
// become entities, so a nick cannot add markup to a join line or a notice.
std::string markup_escape(const std::string& text);

}  // namespace pls
