#pragma once
// The unit files the systemd service layer writes, and what it reads back from them. Every path and
// argument is quoted the way systemd unquotes it (no shell ever sees a command line), so a profile folder
// with a space, a quote, "%", "$" or a backslash reaches the program exactly as written.
// Stateless; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_manager.h"

namespace pls {

enum class systemd_scope { system, user };

// One argument of an ExecStart= line: a double-quoted word with C escapes, "%%" for "%" and "$$" for "$".
std::string systemd_quote_argument(const std::string& argument);
// A whole ExecStart= value split back into its argument vector; nothing when the quoting is broken.
std::optional<std::vector<std::string>> systemd_split_command(const std::string& value);

// The text of "<name>.service" for `config`: Type=notify, restart on failure, SIGTERM to stop, a stop
// time-out that the stop-pending heartbeat extends, and the [Install] target of the scope. Nothing when the
// configuration cannot be written as a unit (no absolute program path, a NUL or line break in a value).
std::optional<std::string> format_systemd_unit(const service_config& config, systemd_scope scope);
// The configuration written by format_systemd_unit (the start type is not in the file: the manager tells
// whether the unit is enabled). Nothing when the text has no command line this layer can read.
std::optional<service_config> parse_systemd_unit(const std::string& name, const std::string& text);
// The unit's Description= value (also for units this layer did not write); empty when it has none.
std::string systemd_unit_description(const std::string& text);

// Seconds systemd waits for a stop before it kills the service; the stop-pending heartbeat extends it.
inline constexpr uint32_t systemd_stop_timeout_s = 30;

}  // namespace pls
