#pragma once
// The text of a password edit, kept out of the window and out of plain memory: every character is
// allocated on its own and stored XOR-ed with the edit's mask. Every change unmasks, changes and masks
// again; removed characters and every temporary plain copy are wiped (explicit_bzero, which the
// compiler may not elide) before their memory is freed. Also the merge of an edited window text (one
// bullet per stored character, plus what the user just typed) into the stored text. GUI thread only.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace pls {

// What a password edit shows for each stored character.
inline constexpr wchar_t password_bullet = 0x2022;

// A plain-text buffer wiped when it goes: the only form in which the unmasked text lives.
class CPlainTextTS {
 public:
  CPlainTextTS() = default;
  explicit CPlainTextTS(size_t n) : chars_(n + 1, L'\0') {}
  CPlainTextTS(const wchar_t* text, size_t n);
  CPlainTextTS(CPlainTextTS&& other) noexcept;
  CPlainTextTS& operator=(CPlainTextTS&& other) noexcept;
  CPlainTextTS(const CPlainTextTS&) = delete;
  CPlainTextTS& operator=(const CPlainTextTS&) = delete;
  ~CPlainTextTS() { Wipe(); }

  // Zero-terminated; writable in place (input filters shorten it).
  wchar_t* data() { return chars_.empty() ? empty_ : chars_.data(); }
  const wchar_t* c_str() const { return chars_.empty() ? L"" : chars_.data(); }
  // Up to the first zero (a filter may have shortened it).
  size_t length() const;
  void Wipe();

 private:
  std::vector<wchar_t> chars_;
  wchar_t empty_[1] = {L'\0'};
};

// Wipes a string's characters (and its spare capacity) before it is released.
void WipeString(std::wstring& s);

class CMaskedTextTS {
 public:
  CMaskedTextTS();
  ~CMaskedTextTS();
  CMaskedTextTS(const CMaskedTextTS&) = delete;
  CMaskedTextTS& operator=(const CMaskedTextTS&) = delete;

  size_t size() const { return chars_.size(); }
  // Removes every character (each zeroed before it is freed).
  void Clear();
  void Assign(const wchar_t* text, size_t n);
  // Inserts at `pos` (clamped to the end).
  void Insert(size_t pos, const wchar_t* text, size_t n);
  // Removes up to `n` characters from `pos`.
  void Erase(size_t pos, size_t n);
  CPlainTextTS Plain() const;

 private:
  void Unmask();
  void Remask();

  std::array<wchar_t, 32> mask_{};
  std::vector<wchar_t*> chars_;
};

// Folds a password edit's new window text into the stored text. The window text is the bullets of the
// characters kept before and after the change and the characters typed between them; a text of bullets
// only that is shorter than the stored one was a deletion at `caret`. Returns false, with the stored
// text as it was, when the result cannot account for every window character (bullets typed or pasted
// by the user, which cannot be told from stored characters).
bool MergeWindowText(CMaskedTextTS& stored, const wchar_t* window_text, size_t length, size_t caret);

}  // namespace pls
