#pragma once
// Helpers for tests that read what the process logger writes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pls {

// Sends the process logger's lines of `mask` to files in `folder`, each written at once.
void log_to_folder(const std::string& folder, uint32_t mask);
// Switches file logging off again.
void stop_logging_to_files();
// Every byte of the files directly in `folder` (the main log files).
std::string logged_text(const std::string& folder);
// How often `what` occurs in `text` (lines of one kind in a log).
size_t occurrences(const std::string& text, const std::string& what);

}  // namespace pls
