#pragma once
// Picture paths: scheme ":" name "." extension, then "#"-separated state or colour-group tokens, as in
// skin:main\bg_up.png#DISABLE. Also the rules that keep a skin file name inside the skin's folders.
// Free functions; any thread.
#include <string>
#include <vector>

namespace pls {

struct PicturePath {
  std::wstring scheme;               // upper case; empty when the path has no ":"
  std::wstring name;                 // as written
  std::wstring extension;            // as written
  std::vector<std::wstring> tokens;  // upper case, empty ones kept
  std::wstring extension_upper() const;
};

PicturePath ParsePicturePath(const std::wstring& path);

// A skin file name as the skin sources compare it: one leading "\" dropped, lower case, "\" as "/".
std::wstring NormaliseSkinName(const std::wstring& name);

// True when a skin file name stays inside the folder it is looked up or written under: no NUL, no
// leading "/" or "\", no drive prefix ("c:"), and no "." or ".." part. Checked after "\" became "/".
bool SkinNameStaysInside(const std::wstring& name);

}  // namespace pls
