#pragma once
// The one escaper for values put inside markup: the room server's texts to chat clients and the web
// server's pages. Stateless; any thread.
#include <string>

namespace pls {

// Markup-special characters as character references, so that a value put inside markup cannot become
// markup: "&", "<", ">" and '"' always; "'" (as "&#39;") only when asked, since the texts differ on it
// (each caller says why).
enum class escape_apostrophe { no, yes };
std::string escape_markup(const std::string& text, escape_apostrophe apostrophe);

}  // namespace pls
