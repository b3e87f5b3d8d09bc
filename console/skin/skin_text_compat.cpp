// Whether a language text may replace the text held under its id: the markup tags of the new text must
// balance and it must carry the held text's placeholders, the same kinds in the same order.
#include <iterator>

#include "console/skin/skin_manager.h"

namespace pls {
namespace {

const wchar_t* const markup_tags[] = {L"<b>", L"</b>", L"<i>", L"</i>", L"<a>", L"</a>"};
const wchar_t* const placeholders[] = {L"%s", L"%d", L"%f"};

size_t length_of(const wchar_t* text) { return std::wstring_view(text).size(); }

}  // namespace

void CSkinManager::FindTag(const std::wstring& text, const wchar_t* tag, size_t& best_position, int& best_kind,
                           int kind) {
  const size_t at = text.find(tag);
  if (at != std::wstring::npos && at < best_position) {
    best_position = at;
    best_kind = kind;
  }
}

void CSkinManager::FindFirstMarkupTag(const std::wstring& text, size_t& position, int& kind) {
  position = text.size() + 1;
  kind = 0;
  for (int i = 0; i < static_cast<int>(std::size(markup_tags)); ++i)
    FindTag(text, markup_tags[i], position, kind, i + 1);
}

void CSkinManager::FindFirstPlaceholder(const std::wstring& text, size_t& position, int& kind) {
  position = text.size() + 1;
  kind = 0;
  for (int i = 0; i < static_cast<int>(std::size(placeholders)); ++i)
    FindTag(text, placeholders[i], position, kind, i + 1);
}

void CSkinManager::CountMarkupTags(const std::wstring& text, size_t& position, int& bold, int& italic, int& link) {
  while (position < text.size()) {
    size_t at = 0;
    int kind = 0;
    FindFirstMarkupTag(text.substr(position), at, kind);
    if (kind == 0) break;
    int& counter = kind <= 2 ? bold : (kind <= 4 ? italic : link);
    counter += (kind % 2 == 1) ? 1 : -1;
    position += at + length_of(markup_tags[kind - 1]);
  }
}

void CSkinManager::NextPlaceholder(const std::wstring& text, size_t& position, int& kind) {
  kind = 0;
  if (position >= text.size()) return;
  size_t at = 0;
  FindFirstPlaceholder(text.substr(position), at, kind);
  position += at;
  if (kind != 0) position += 2;
}

bool CSkinManager::IsCompatibleText(const std::wstring& current, const std::wstring& candidate) {
  size_t position = 0;
  int bold = 0, italic = 0, link = 0;
  CountMarkupTags(candidate, position, bold, italic, link);
  if (bold != 0 || italic != 0 || link != 0) return false;
  size_t current_position = 0, candidate_position = 0;
  while (current_position < current.size()) {
    int current_kind = 0, candidate_kind = 0;
    NextPlaceholder(current, current_position, current_kind);
    NextPlaceholder(candidate, candidate_position, candidate_kind);
    if (current_kind != 0 && current_kind != candidate_kind) return false;
  }
  // A text is formatted with as many arguments as the held text's placeholders ask for: a candidate that
  // asks for more would read arguments nobody passed.
  auto count = [this](const std::wstring& text) {
    size_t n = 0, at = 0;
    for (int kind = 1; kind != 0;) {
      NextPlaceholder(text, at, kind);
      if (kind != 0) ++n;
    }
    return n;
  };
  return count(candidate) <= count(current);
}

}  // namespace pls
