#include "console/main/window/list_texts.h"

#include <locale.h>
#include <time.h>
#include <wchar.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace pls {

std::wstring FormatIPv4Text(uint32_t address) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                address & 0xFFu);
  return text;
}

uint32_t ParseIPv4Text(const std::wstring& text) {
  uint32_t value = 0;
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != L'.') return 0;
      ++at;
    }
    uint32_t number = 0;
    size_t digits = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && digits < 4) {
      number = number * 10 + static_cast<uint32_t>(text[at] - L'0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255) return 0;
    value = (value << 8) | number;
  }
  return at == text.size() ? value : 0;
}

namespace {

// The user's time conventions as a locale object of its own: other threads format texts meanwhile, so
// the process-wide locale must stay as it is.
class user_time_locale {
 public:
  user_time_locale() {
    // Characters are converted by the same conventions, so names of months come out right.
    handle_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", nullptr);
    if (!handle_) handle_ = newlocale(LC_TIME_MASK, "", nullptr);
    if (!handle_) handle_ = newlocale(LC_ALL_MASK, "C", nullptr);
  }
  ~user_time_locale() {
    if (handle_) freelocale(handle_);
  }
  user_time_locale(const user_time_locale&) = delete;
  user_time_locale& operator=(const user_time_locale&) = delete;
  locale_t get() const { return handle_; }

 private:
  locale_t handle_ = nullptr;
};

// The settings the conventions are read from, as one text.
std::string locale_settings() {
  std::string out;
  for (const char* name : {"LC_ALL", "LC_TIME", "LC_CTYPE", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(name);
    out += value ? value : "";
    out += '\0';
  }
  return out;
}

// Loading the conventions reads files; a list page formats a time for every row. Each thread keeps the
// ones it loaded until the settings they came from change.
const user_time_locale& current_time_locale() {
  thread_local std::string settings;
  thread_local std::unique_ptr<user_time_locale> locale;
  std::string now = locale_settings();
  if (!locale || now != settings) {
    locale.reset();
    locale = std::make_unique<user_time_locale>();
    settings = std::move(now);
  }
  return *locale;
}

}  // namespace

std::wstring FormatLocalTime(int64_t time, const wchar_t* format) {
  if (!format) return {};
  const time_t t = static_cast<time_t>(time);
  if (static_cast<int64_t>(t) != time) return {};
  struct tm local {};
  if (!localtime_r(&t, &local)) return {};
  const user_time_locale& locale = current_time_locale();
  if (!locale.get()) return {};
  wchar_t buffer[128];
  const size_t n = wcsftime_l(buffer, 128, format, &local, locale.get());
  if (n == 0) return {};
  return std::wstring(buffer, n);
}

}  // namespace pls
