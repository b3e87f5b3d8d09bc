#pragma once
// Opening web and mail addresses and files for the console's views: every target reaches the handler
// as exactly one argument of a directly executed program, never through a shell or a spliced command
// line. Web addresses go to the default browser, mail addresses and files to the desktop's handler.
// Stateless; GUI thread (the checks on any thread).
#include <optional>
#include <string>
#include <vector>

namespace pls {

// Longest mail address handed on.
inline constexpr size_t mail_address_max = 1299;

enum class url_kind { web, mail };

struct checked_url {
  url_kind kind;
  std::string argument;  // UTF-8, the one argument the handler gets
};

// An address the console may open: "http://", "https://" or "mailto:" (letter case ignored), with no
// control character, no character outside Unicode, and not starting with "-". Nothing when refused.
std::optional<checked_url> CheckUrl(const std::wstring& address);
// A file or address for the desktop's handler: no control character, no character outside Unicode, not
// empty and not starting with "-". Nothing when refused.
std::optional<std::string> CheckShellTarget(const std::wstring& target);

// The default browser: the first program named in $BROWSER (a colon-separated list), else xdg-open; the
// program only, found on PATH unless it holds a slash. False (and empty) when none can be run.
bool GetDefaultBrowserCommand(std::vector<std::string>& command);

// Starts `program` (PATH searched) with one argument, detached; false when it could not be executed.
bool spawn_with_argument(const std::string& program, const std::string& argument);

// The service behind IPLSEngine::OpenUrl: a checked mail address goes to the desktop's handler (owner
// `owner_window`), a checked web address to the default browser; false when refused or not started.
bool OpenUrlChecked(const std::wstring& address, void* owner_window);
// The service behind IPLSEngine::ShellOpen.
bool ShellOpenChecked(const std::wstring& target, void* owner_window);

}  // namespace pls
