/*
 * Splits a picture path from left to right into scheme, name, extension and tokens, and folds or
 * vets skin file names. Parsing returns early when a separator is missing, which leaves the later
 * fields empty. The two name functions do not call each other: the vetting refuses a leading
 * backslash that the folding would drop.
 */
#include "console/skin/picture_path.h"
#include "console/gui/base/text_codec.h"
#include "console/skin/skin_case.h"

#include <algorithm>

namespace pls {

std::wstring PicturePath::extension_upper() const { return ascii_upper(extension); }

PicturePath ParsePicturePath(const std::wstring& path) {
  PicturePath p;
  const size_t colon = path.find(L':');
  if (colon == std::wstring::npos) return p;
  p.scheme = ascii_upper(path.substr(0, colon));
  const std::wstring rest = path.substr(colon + 1);
  // The first dot ends the name: "a.b.png" gives "a" and "b.png". A "#" before that dot stays in
  // the name.
  const size_t dot = rest.find(L'.');
  if (dot == std::wstring::npos) {
    p.name = rest;
    return p;
  }
  p.name = rest.substr(0, dot);
  std::wstring extension = rest.substr(dot + 1);
  const size_t hash = extension.find(L'#');
  if (hash == std::wstring::npos) {
    p.extension = extension;
    return p;
  }
  p.extension = extension.substr(0, hash);
  std::wstring tokens = extension.substr(hash + 1);
  size_t start = 0;
  // "png#a##b" gives the tokens "A", "" and "B"; a trailing "#" adds an empty one.
  for (;;) {
    const size_t next = tokens.find(L'#', start);
    p.tokens.push_back(ascii_upper(tokens.substr(start, next == std::wstring::npos ? next : next - start)));
    if (next == std::wstring::npos) break;
    start = next + 1;
  }
  return p;
}

std::wstring NormaliseSkinName(const std::wstring& name) {
  std::wstring n = name;
  if (!n.empty() && n.front() == L'\\') n.erase(0, 1);
  n = ascii_lower(n);
  std::replace(n.begin(), n.end(), L'\\', L'/');
  return n;
}

bool SkinNameStaysInside(const std::wstring& name) {
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return false;
  std::wstring n = name;
  std::replace(n.begin(), n.end(), L'\\', L'/');
  if (n.front() == L'/') return false;
  if (n.size() >= 2 && n[1] == L':') return false;
  // Whole parts are compared, so "a/../b" is refused and "a..b" passes.
  size_t start = 0;
  for (;;) {
    const size_t slash = n.find(L'/', start);
    const std::wstring part = n.substr(start, slash == std::wstring::npos ? slash : slash - start);
    if (part == L"." || part == L"..") return false;
    if (slash == std::wstring::npos) return true;
    start = slash + 1;
  }
}

}  // namespace pls
