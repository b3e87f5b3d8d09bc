#include "engine/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/log_folder.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"

namespace pls {

namespace fs = std::filesystem;

namespace {

// A channel that received no line for this long is dropped from the map after its text is written.
constexpr uint64_t channel_idle_ms = 900000;

// The path of a log file is limited like every other formatted text of the logger.
constexpr size_t max_path = 999;

// Log files name users and their addresses: they and their folders are created for the owner only.
constexpr mode_t log_file_mode = 0600;
constexpr mode_t log_folder_mode = 0700;

// Creates the folder and any missing parent, each owner-only; true when it exists as a folder then.
bool make_owner_folders(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (fs::exists(fs::symlink_status(folder, ec))) return false;
  fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !make_owner_folders(parent)) return false;
  if (::mkdir(folder.c_str(), log_folder_mode) == 0) return true;
  return errno == EEXIST && fs::is_directory(folder, ec);
}

// Code points that are invisible in a log yet change how a viewer shows it: the line breaks beyond CR and
// LF that editors split lines on (U+0085, U+2028, U+2029), the C1 controls (U+0080-U+009F; U+009B is CSI
// to terminals that honour C1), the zero-width and direction marks (U+061C, U+200B-U+200F), the word
// joiner and invisible operators (U+2060-U+2064), the bidi embeddings and overrides (U+202A-U+202E;
// U+202E reverses the rest of a line), the bidi isolates (U+2066-U+2069) and the zero-width no-break
// space (U+FEFF).
bool escaped_code_point(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) ||
         cp == 0xFEFF;
}

// When `in` starts with the UTF-8 form of a code point that `escaped_code_point` names, writes its escape
// "\uNNNN" to `out` and returns the sequence's length; else 0. The text is NUL-terminated, so a sequence
// cut by the end stops at the NUL.
size_t escape_code_point(const unsigned char* in, char*& out) {
  static const char hex[] = "0123456789ABCDEF";
  uint32_t cp = 0;
  size_t length = 0;
  if (in[0] >= 0xC2 && in[0] <= 0xDF && (in[1] & 0xC0) == 0x80) {
    cp = (static_cast<uint32_t>(in[0] & 0x1F) << 6) | (in[1] & 0x3F);
    length = 2;
  } else if ((in[0] & 0xF0) == 0xE0 && (in[1] & 0xC0) == 0x80 && (in[2] & 0xC0) == 0x80) {
    cp = (static_cast<uint32_t>(in[0] & 0x0F) << 12) | (static_cast<uint32_t>(in[1] & 0x3F) << 6) | (in[2] & 0x3F);
    length = 3;
  }
  if (length == 0 || !escaped_code_point(cp)) return 0;
  *out++ = '\\';
  *out++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = hex[(cp >> shift) & 0xF];
  return length;
}

// Writes `in` to `out` with CR, LF and tab as "\r", "\n", "\t", every other control byte (below 0x20,
// and 0x7F) as "\xNN" and the code points `escaped_code_point` names as "\uNNNN"; `out` holds at least 4 bytes per
// input byte plus one. Returns the length written, without the terminating NUL.
size_t escape_controls(const char* in, char* out) {
  static const char hex[] = "0123456789ABCDEF";
  char* at = out;
  for (; *in != 0; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if (c >= 0x80) {
      // Six bytes for two or three.
      if (size_t length = escape_code_point(reinterpret_cast<const unsigned char*>(in), at)) {
        in += length - 1;
        continue;
      }
    }
    if (c >= 0x20 && c != 0x7F) {
      *at++ = static_cast<char>(c);
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '\n': *at++ = 'n'; break;
      case '\r': *at++ = 'r'; break;
      case '\t': *at++ = 't'; break;
      default:
        *at++ = 'x';
        *at++ = hex[c >> 4];
        *at++ = hex[c & 0xF];
    }
  }
  *at = 0;
  return static_cast<size_t>(at - out);
}

std::tm now_local() {
  std::tm t{};
  local_time(calendar_now(), t);
  return t;
}

}  // namespace

logger::logger(int console_fd, size_t console_bound) : console_(console_fd, console_bound) {
  message_[0] = 0;
  line_[0] = 0;
}

logger::~logger() { shutdown(); }

void logger::shutdown() {
  std::string main_text;
  std::vector<std::pair<std::string, std::string>> channel_texts;
  file_target where;
  bool was_enabled = false;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    was_enabled = enabled_;
    if (enabled_) {
      where = target();
      main_text.swap(main_buffer_);
      for (auto& [key, entry] : channels_)
        if (!entry.text.empty()) channel_texts.emplace_back(key, std::move(entry.text));
      channels_.clear();
      enabled_ = false;
    }
  }
  if (was_enabled) {
    if (!main_text.empty()) write_file(where, nullptr, main_text);
    for (auto& [key, text] : channel_texts) write_file(where, &key, text);
    report_notices();
  }
  // The files first, so a stopped terminal never holds them; then one wait for both writers, no longer than
  // either alone would have.
  const auto deadline = std::chrono::steady_clock::now() + console_writer::exit_drain;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  console_.drain(left());
  notices_out_.drain(left());
}

bool logger::wants(uint32_t level) const {
  return enabled_ && ((level & console_mask) != 0 || (level & file_mask) != 0);
}

bool logger::format_line(const char* format, va_list args) {
  int n = vsnprintf(message_, sizeof message_, format, args);
  if (n < 0 || static_cast<size_t>(n) > max_message) return false;
  std::tm t = now_local();
  int stamp = snprintf(line_, sizeof line_, "[%04d/%02d/%02d %02d:%02d:%02d] ", t.tm_year + 1900, t.tm_mon + 1,
                       t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  if (stamp < 0 || static_cast<size_t>(stamp) + max_escaped + 2 > sizeof line_) return false;
  // One place for every caller: text a user typed (a chat command, a broadcast, a message of the day)
  // cannot break its line and forge one of its own.
  size_t end = static_cast<size_t>(stamp) + escape_controls(message_, line_ + stamp);
  line_[end] = '\n';
  line_[end + 1] = 0;
  return true;
}

void logger::log(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(level, nullptr, format, args);
  va_end(args);
}

void logger::log_channel(uint32_t level, const char* channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_line(level, channel == nullptr ? "" : channel, format, args);
  va_end(args);
}

void logger::write_line(uint32_t level, const char* channel, const char* format, va_list args) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (!wants(level) || !format_line(format, args)) return;
  if (channel == nullptr) {
    to_main_log(level);
  } else {
    to_channel(level, channel);
  }
}

void logger::to_main_log(uint32_t level) {
  if (level & console_mask) console_.write(line_);
  if (level & file_mask) {
    main_buffer_ += line_;
    if (write_through_) {
      // Out of descriptors the lines wait for the next line or flush: the one saying so among them.
      if (write_file(target(), nullptr, main_buffer_)) {
        main_buffer_.clear();
      } else if (main_buffer_.size() > max_buffer) {
        main_buffer_.erase(0, main_buffer_.size() - max_buffer);
      }
    } else if (main_buffer_.size() > max_buffer) {
      flush_deadline_ = 0;
    }
  }
}

void logger::to_channel(uint32_t level, const char* channel) {
  if (level & console_mask) console_.write(">> " + std::string(channel) + ": ", line_);
  if (level & file_mask) {
    std::string key = to_lower_ascii(channel);
    if (write_through_) {
      if (!channels_.empty()) flush_channels();
      write_file(target(), &key, line_);
      return;
    }
    uint64_t expiry = clock_ms() + channel_idle_ms;
    auto it = channels_.find(key);
    if (it == channels_.end()) {
      channels_.emplace(std::move(key), channel_entry{line_, expiry});
    } else {
      it->second.text += line_;
      if (it->second.text.size() > max_buffer) flush_deadline_ = 0;
      it->second.expiry = expiry;
    }
  }
}

void logger::enable(const char* directory, bool write_through, bool channel_subdirs) {
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    if (enabled_) return;
    set_directory(directory, write_through, channel_subdirs);
    enabled_ = true;
  }
  report_notices();
}

void logger::configure(const char* directory, uint32_t new_file_mask, uint32_t new_console_mask, bool write_through,
                       bool channel_subdirs) {
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    file_mask = new_file_mask;
    console_mask = new_console_mask;
    if (directory != nullptr) {
      set_directory(directory, write_through, channel_subdirs);
    } else {
      std::string current = directory_;
      set_directory(current.c_str(), write_through_, channel_subdirs);
    }
  }
  report_notices();
}

void logger::set_fixed_name(const std::string& name) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  fixed_name_ = name.substr(0, max_message);
}

std::string logger::directory() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return directory_;
}

void logger::set_directory(const char* directory, bool write_through, bool channel_subdirs) {
  if (directory == nullptr) {
    directory_.clear();
    file_mask = 0;
    write_through_ = false;
    return;
  }
  write_through_ = write_through;
  channel_subdirs_ = channel_subdirs;
  directory_ = directory;
  // "\" in a stored setting is a separator as well.
  for (char& c : directory_)
    if (c == '\\') c = '/';
  if (!directory_.empty() && directory_.back() == '/') directory_.pop_back();

  if (file_mask == 0) {
    directory_ += '/';
    return;
  }
  // The lines name users and their addresses: never into a folder another account may fill or points at.
  const log_folder_verdict verdict = check_log_folder(directory_);
  if (!verdict.refusal.empty()) {
    add_notice("", "Error: " + verdict.refusal + "; no log file is written");
    directory_.clear();
    file_mask = 0;
    return;
  }
  try {
    std::error_code ec;
    fs::path p(directory_);
    if (fs::exists(p, ec)) {
      if (fs::is_directory(p, ec)) {
        directory_ += '/';
      } else {
        directory_.clear();
        file_mask = 0;
      }
    } else if (make_owner_folders(p)) {
      directory_ += '/';
    } else {
      directory_.clear();
      file_mask = 0;
    }
  } catch (...) {
    directory_.clear();
    file_mask = 0;
  }
}

logger::file_target logger::target() const { return file_target{directory_, fixed_name_, channel_subdirs_}; }

bool logger::make_channel_dir(const std::string& directory, const std::string& channel, std::string& folder) {
  try {
    std::error_code ec;
    fs::path p(directory + channel);
    // A link in a room's folder of logs is not followed, as the log folder's own is not.
    if (is_symbolic_link(p.string())) return false;
    if (!fs::exists(p, ec) && !make_owner_folders(p)) return false;
    folder = fs::absolute(p, ec).string();
    if (ec) return false;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return true;
  } catch (...) {
    return false;
  }
}

// The path is built in a local buffer so that a flush and a write-through never share scratch space.
bool logger::write_file(const file_target& where, const std::string* channel, const std::string& text) {
  const char* directory = where.directory.c_str();
  const char* fixed_name = where.fixed_name.c_str();
  std::tm t = now_local();
  int year = t.tm_year + 1900, month = t.tm_mon + 1, day = t.tm_mday;
  char path[max_path + 1];
  int n;
  if (channel == nullptr) {
    if (where.fixed_name.empty())
      n = snprintf(path, sizeof path, "%s%d%02d%02d.log", directory, year, month, day);
    else
      n = snprintf(path, sizeof path, "%s%s.log", directory, fixed_name);
  } else if (!where.channel_subdirs) {
    if (where.fixed_name.empty())
      n = snprintf(path, sizeof path, "%s%d%02d%02d-%s.log", directory, year, month, day, channel->c_str());
    else
      n = snprintf(path, sizeof path, "%s%s.log", directory, channel->c_str());
  } else {
    std::string folder;
    if (!make_channel_dir(where.directory, *channel, folder)) {
      const std::string shown = where.directory + *channel;
      if (is_symbolic_link(shown))
        add_notice(shown,
                   "Error: the log folder \"" + log_text(shown, 400) +
                       "\" is a symbolic link, which the server does not follow; the lines meant for it are lost");
      return true;
    }
    if (where.fixed_name.empty())
      n = snprintf(path, sizeof path, "%s%d%02d%02d.log", folder.c_str(), year, month, day);
    else
      n = snprintf(path, sizeof path, "%s%s.log", folder.c_str(), fixed_name);
  }
  // A truncated name would point at some other file: lose the text instead.
  if (n < 0 || static_cast<size_t>(n) > max_path) return true;
  // Never through a link put in a log file's place, nor into another account's file.
  const append_file opened = open_private_append(path, log_file_mode);
  if (opened.refusal == append_refusal::no_descriptor) return false;
  if (opened.fd < 0) {
    const std::string shown = log_text(path, 400);
    std::string why;
    switch (opened.refusal) {
      case append_refusal::link: why = "is a symbolic link, which the server does not follow"; break;
      case append_refusal::not_regular: why = "is no regular file"; break;
      case append_refusal::foreign_owner:
        why = "belongs to another account (uid " + std::to_string(opened.owner) + ")";
        break;
      case append_refusal::writable_by_others:
        why = string_format("may be written by other accounts (mode %04o): chmod go-w it", opened.mode);
        break;
      default: break;  // a folder gone or a full disk: nothing another account did
    }
    if (why.empty()) return true;
    add_notice(path, "Error: the log file \"" + shown + "\" " + why + "; the lines meant for it are lost until it " +
                         "is removed or made the server account's alone");
    return true;
  }
  const int fd = opened.fd;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

void logger::add_notice(const std::string& key, const std::string& text) {
  std::lock_guard<ranked_mutex> lock(notices_mutex_);
  if (!key.empty() && !noticed_.insert(key).second) return;
  notices_.push_back(text);
  notices_pending_ = true;
}

void logger::file_only_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (format_line(format, args)) main_buffer_ += line_;
  va_end(args);
}

void logger::report_notices() {
  if (!notices_pending_.load()) return;
  std::vector<std::string> texts;
  {
    std::lock_guard<ranked_mutex> lock(notices_mutex_);
    texts.swap(notices_);
    notices_pending_ = false;
  }
  for (const std::string& text : texts) notices_out_.write(text, "\n");
  std::lock_guard<ranked_mutex> lock(mutex_);
  // Written with the main log's next lines; a refused main log loses them as well (stderr has them).
  if (!enabled_ || file_mask == 0) return;
  for (const std::string& text : texts) file_only_line("%s", text.c_str());
}

void logger::keep_unwritten(std::string&& text) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (!enabled_) return;
  text += main_buffer_;
  // Over the limit the oldest lines go.
  if (text.size() > max_buffer) text.erase(0, text.size() - max_buffer);
  main_buffer_ = std::move(text);
}

void logger::flush_channels() {
  std::vector<std::pair<std::string, std::string>> texts;
  for (auto& [key, entry] : channels_)
    if (!entry.text.empty()) texts.emplace_back(key, std::move(entry.text));
  channels_.clear();
  file_target where = target();
  for (auto& [key, text] : texts) write_file(where, &key, text);
}

void logger::flush_buffer() {
  report_notices();
  uint64_t now = clock_ms();
  if (flush_deadline_.load() >= now) return;
  std::string main_text;
  std::vector<std::pair<std::string, std::string>> channel_texts;
  file_target where;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    flush_deadline_ = now + flush_interval_ms;
    if (!enabled_) return;
    where = target();
    main_text.swap(main_buffer_);
    for (auto it = channels_.begin(); it != channels_.end();) {
      if (!it->second.text.empty()) {
        channel_texts.emplace_back(it->first, std::move(it->second.text));
        it->second.text.clear();
      }
      if (it->second.expiry < now)
        it = channels_.erase(it);
      else
        ++it;
    }
  }
  if (!main_text.empty() && !write_file(where, nullptr, main_text)) keep_unwritten(std::move(main_text));
  for (auto& [key, text] : channel_texts) write_file(where, &key, text);
  report_notices();
}

void logger::print(std::string_view text) { console_.write(text); }

bool logger::drain_console(std::chrono::milliseconds limit) { return console_.drain(limit); }

bool logger::drain_notices(std::chrono::milliseconds limit) { return notices_out_.drain(limit); }

std::string log_text(const std::string& text, size_t max_chars) {
  std::string out = text.substr(0, max_chars);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (text.size() > max_chars) out += "...";
  return out;
}

logger& the_logger() {
  static logger* instance = [] {
    auto* l = new logger();
    std::atexit([] { the_logger().shutdown(); });
    return l;
  }();
  return *instance;
}

}  // namespace pls
