/*
 * Turns state bits into list box styles at creation, and carries a settings value in and out of
 * the control as text. SetValue splits the text into entries and GetValue joins what the control
 * holds, so the window itself is the store and a round trip normalises white space: "a  b" comes
 * back as "a b".
 */
#include "console/toolkit/controls/list_box.h"

#include "console/toolkit/core/drawing.h"

namespace pls {

namespace {
// The white space of the default locale.
bool is_separator(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }
}  // namespace

std::vector<std::wstring> SplitListValue(const std::wstring& value) {
  std::vector<std::wstring> out;
  std::wstring token;
  for (wchar_t c : value) {
    if (!is_separator(c)) {
      token.push_back(c);
    } else if (!token.empty()) {
      // The moved-from string has no guaranteed content, so it is cleared before the next piece
      // starts.
      out.push_back(std::move(token));
      token.clear();
    }
  }
  // The last piece has no separator after it, so the loop leaves it here.
  if (!token.empty()) out.push_back(std::move(token));
  return out;
}

std::wstring JoinListValue(const std::vector<std::wstring>& entries) {
  std::wstring out;
  for (const std::wstring& e : entries) {
    if (!out.empty()) out.push_back(L' ');
    out += e;
  }
  return out;
}

HWND CListBoxTS::CreateCtrlWindow(HWND parent, const RECT* rect, LPCWSTR title, DWORD style, DWORD ex_style, UINT id,
                                  void* param) {
  // The style bits go in before the window exists, because a list box does not take up sorting
  // afterwards.
  style |= LBS_NOTIFY;
  if (GetState() & list_box_combo_style) style |= 0x8000;
  if (GetState() & list_box_sort) style |= LBS_SORT;
  HWND h = CControlWndTS::CreateCtrlWindow(parent, rect, title, style, ex_style, id, param);
  if (!h) return nullptr;
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetSkinFont(L"Tahoma", 0, 0)), TRUE);
  return h;
}

// The old entries go first, so a value replaces the list and is not added to it. The list is
// filled even when the access bits then disable it.
void CListBoxParamTS::SetValue(const std::wstring& value, DWORD access) {
  CListBoxT<> list(m_hWnd);
  list.ResetContent();
  for (const std::wstring& entry : SplitListValue(value)) list.AddString(entry.c_str());
  Enable(AccessAllowsChange(access));
}

std::wstring CListBoxParamTS::GetValue() {
  CListBoxT<> list(m_hWnd);
  std::vector<std::wstring> entries;
  const int n = list.GetCount();
  for (int i = 0; i < n; ++i) entries.push_back(list.GetText(i));
  return JoinListValue(entries);
}

}  // namespace pls
