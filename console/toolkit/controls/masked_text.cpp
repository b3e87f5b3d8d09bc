/*
 * Keeps text as separately allocated characters, each XOR-ed with a mask value chosen by its
 * position. Edits unmask the whole text, change it and mask it again, since a shift in position
 * changes the mask a character needs. MergeWindowText builds on those edits to apply what the
 * window shows, and takes a plain copy first so that it can put the old text back.
 */
#include "console/toolkit/controls/masked_text.h"

#include <string.h>

#include <algorithm>
#include <random>

namespace pls {

// The buffer gets its full size at once, zero-filled, so the terminator is already in place and no
// regrowth leaves a copy behind.
CPlainTextTS::CPlainTextTS(const wchar_t* text, size_t n) : chars_(n + 1, L'\0') {
  if (n) std::copy(text, text + n, chars_.begin());
}

CPlainTextTS::CPlainTextTS(CPlainTextTS&& other) noexcept : chars_(std::move(other.chars_)) { other.chars_.clear(); }

CPlainTextTS& CPlainTextTS::operator=(CPlainTextTS&& other) noexcept {
  if (this != &other) {
    // The old characters are wiped first, because the vector's move assignment would free them as
    // they are.
    Wipe();
    chars_ = std::move(other.chars_);
    other.chars_.clear();
  }
  return *this;
}

size_t CPlainTextTS::length() const {
  const auto zero = std::find(chars_.begin(), chars_.end(), L'\0');
  return static_cast<size_t>(zero - chars_.begin());
}

void CPlainTextTS::Wipe() {
  if (!chars_.empty()) explicit_bzero(chars_.data(), chars_.size() * sizeof(wchar_t));
  chars_.clear();
}

void WipeString(std::wstring& s) {
  // Growing to the capacity brings leftovers of an earlier, longer text into range without
  // reallocating.
  s.resize(s.capacity());
  if (!s.empty()) explicit_bzero(s.data(), s.size() * sizeof(wchar_t));
  s.clear();
}

CMaskedTextTS::CMaskedTextTS() {
  // A value per position, each in 0..32767 as the stored characters' masks have always been.
  std::random_device seed;
  std::mt19937 generator(seed());
  std::uniform_int_distribution<int> value(0, 32767);
  for (wchar_t& m : mask_) m = static_cast<wchar_t>(value(generator));
}

CMaskedTextTS::~CMaskedTextTS() {
  Clear();
  explicit_bzero(mask_.data(), sizeof mask_);
}

void CMaskedTextTS::Clear() {
  for (wchar_t* c : chars_) {
    explicit_bzero(c, sizeof *c);
    delete c;
  }
  chars_.clear();
}

void CMaskedTextTS::Unmask() {
  // The mask repeats after 32 characters, so character 32 uses mask_[0] again.
  for (size_t i = 0; i < chars_.size(); ++i) *chars_[i] ^= mask_[i % mask_.size()];
}
void CMaskedTextTS::Remask() { Unmask(); }  // XOR is its own inverse

void CMaskedTextTS::Assign(const wchar_t* text, size_t n) {
  Clear();
  Insert(0, text, n);
}

void CMaskedTextTS::Insert(size_t pos, const wchar_t* text, size_t n) {
  if (n == 0) return;
  pos = std::min(pos, chars_.size());
  Unmask();
  // The vector holds pointers, so when it grows it copies addresses and not characters.
  chars_.reserve(chars_.size() + n);
  for (size_t k = 0; k < n; ++k)
    chars_.insert(chars_.begin() + static_cast<std::ptrdiff_t>(pos + k), new wchar_t(text[k]));
  Remask();
}

void CMaskedTextTS::Erase(size_t pos, size_t n) {
  // This check also keeps the subtraction below from wrapping around.
  if (pos >= chars_.size() || n == 0) return;
  n = std::min(n, chars_.size() - pos);
  Unmask();
  const auto first = chars_.begin() + static_cast<std::ptrdiff_t>(pos);
  for (auto it = first; it != first + static_cast<std::ptrdiff_t>(n); ++it) {
    explicit_bzero(*it, sizeof **it);
    delete *it;
  }
  chars_.erase(first, first + static_cast<std::ptrdiff_t>(n));
  Remask();
}

CPlainTextTS CMaskedTextTS::Plain() const {
  CPlainTextTS out(chars_.size());
  wchar_t* d = out.data();
  for (size_t i = 0; i < chars_.size(); ++i) d[i] = static_cast<wchar_t>(*chars_[i] ^ mask_[i % mask_.size()]);
  return out;
}

// Example: stored "abcd", window bullet-x-bullet. Prefix, suffix and typed are each 1, so keep_to
// is 3, Erase(1, 2) leaves "ad" and inserting "x" at 1 gives "axd".
bool MergeWindowText(CMaskedTextTS& stored, const wchar_t* window_text, size_t length, size_t caret) {
  const CPlainTextTS before = stored.Plain();
  const size_t old_length = stored.size();
  size_t prefix = 0;
  while (prefix < length && window_text[prefix] == password_bullet) ++prefix;
  size_t suffix = 0;
  // When the window holds nothing but bullets, the prefix has counted them all and the suffix
  // stays 0, so none is counted twice.
  if (prefix < length)
    while (suffix < length - prefix && window_text[length - 1 - suffix] == password_bullet) ++suffix;
  const size_t typed = length - prefix - suffix;
  if (length >= old_length || typed > 0) {
    const size_t keep_to = old_length >= suffix ? old_length - suffix : 0;
    if (keep_to > prefix) stored.Erase(prefix, keep_to - prefix);
    stored.Insert(prefix, window_text + prefix, typed);
  } else {
    // Stored "abc" with two bullets left: one character was removed. Caret 2 erases the "c", caret
    // 0 the "a".
    const size_t removed = old_length - length;
    stored.Erase(std::min(caret, old_length - removed), removed);
  }
  // Stored "ab" with three bullets: nothing was typed or erased, the size stays 2 against 3, and
  // the merge is refused.
  if (stored.size() == length) return true;
  stored.Assign(before.c_str(), old_length);
  return false;
}

}  // namespace pls
