#pragma once
#include <string>

#include "engine/markup_escape.h"

namespace pls {

// A user-chosen text (a nick) made safe to put inside the server's own markup texts: "&", "<", ">" and '"'
// become entities, so a nick cannot add markup to a join line or a notice. A "'" stays as typed, as the chat
// clients have always been sent it: these texts put no value inside single quotes.
inline std::string markup_escape(const std::string& text) { return escape_markup(text, escape_apostrophe::no); }

}  // namespace pls
