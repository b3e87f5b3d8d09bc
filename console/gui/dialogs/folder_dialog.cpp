// The folder chooser: the current folder's path (editable with BIF_EDITBOX), the folders under it with
// ".." to go up (never above the root), a status line (BIF_STATUSTEXT), OK and Cancel. Choosing a
// folder in the list selects it, opening it (double click) goes into it; the caller's callback hears
// BFFM_INITIALIZED, BFFM_SELCHANGED and BFFM_VALIDATEFAILEDW and may send BFFM_SETSELECTIONW,
// BFFM_ENABLEOK and BFFM_SETSTATUSTEXTW. Tests replace the dialog with a script.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/dialogs/win_dialogs.h"

// An item list here is a marker and the folder's path, NUL-terminated, in one allocation.
struct ITEMIDLIST {
  // path_of reads the path only when this equals list_marker; any other value makes the list count
  // as having no path.
  uint32_t marker;
  wchar_t path[1];
};

namespace {

namespace fs = std::filesystem;

constexpr uint32_t list_marker = 0x464F4C44;
constexpr WORD title_id = 801, path_id = 802, list_id = 803, status_id = 804;

// Kept inside the function so it exists from the first call on. While it is empty,
// SHBrowseForFolderW opens the real dialog.
pls::gui::folder_dialog_script& script() {
  static pls::gui::folder_dialog_script s;
  return s;
}

// Positions and sizes are in dialog units, not pixels. LBS_NOTIFY makes the list send the
// LBN_SELCHANGE and LBN_DBLCLK that folder_proc acts on, and with no LBS_SORT the lines stay in
// the order `show` adds them, ".." first.
const pls::gui::dialog_template& folder_template() {
  using pls::gui::dialog_item;
  static const pls::gui::dialog_template t{
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
      0,
      0,
      0,
      220,
      200,
      L"Browse for Folder",
      L"Tahoma",
      8,
      {dialog_item{L"STATIC", L"", title_id, WS_VISIBLE | SS_NOPREFIX, 0, 6, 6, 208, 20},
       dialog_item{L"EDIT", L"", path_id, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 6, 28, 208, 12},
       dialog_item{L"LISTBOX", L"", list_id, WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, 6, 44,
                   208, 116},
       dialog_item{L"STATIC", L"", status_id, WS_VISIBLE | SS_NOPREFIX, 0, 6, 162, 208, 10},
       dialog_item{L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 108, 178, 50, 14},
       dialog_item{L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 164, 178, 50, 14}}};
  return t;
}

// Returns null when memory runs out. The block comes from malloc because CoTaskMemFree, which
// callers release it with, is plain free.
LPITEMIDLIST make_list(const std::wstring& path) {
  // The array member is declared with one element, so the size is counted from its offset: "/srv"
  // with a four-byte wchar_t takes 4 + 5 * 4 = 24 bytes, terminator included.
  size_t bytes = offsetof(ITEMIDLIST, path) + (path.size() + 1) * sizeof(wchar_t);
  auto* l = static_cast<ITEMIDLIST*>(std::malloc(bytes));
  if (!l) return nullptr;
  l->marker = list_marker;
  std::wmemcpy(l->path, path.c_str(), path.size() + 1);
  return l;
}

// A null list gives the empty string too, which SHGetPathFromIDListW reports as failure and
// SHBrowseForFolderW takes as no root given.
std::wstring path_of(LPCITEMIDLIST l) { return l && l->marker == list_marker ? std::wstring(l->path) : L""; }

// Paths are UTF-8 on the file system side and wide on the window side; `wide` and `native` are the
// two directions, and each path that crosses goes through one of them.
std::wstring wide(const fs::path& p) { return pls::wide_from_utf8(p.string()); }
fs::path native(const std::wstring& w) { return fs::path(pls::utf8_from_wide(w)); }

bool is_folder(const fs::path& p) {
  // The error_code overload makes a missing or unreadable path answer false instead of throwing
  // through the window procedure.
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::wstring home() {
  const char* h = std::getenv("HOME");
  return h && *h ? pls::wide_from_utf8(h) : L"/";
}

// The state of one open dialog. It lives on the stack of SHBrowseForFolderW for the length of the
// modal loop, and folder_proc reaches it through DWLP_USER. `current` moves only in `show`, while
// `selected` also follows single clicks and typed paths, so the two can differ.
struct chooser {
  BROWSEINFOW* info;
  fs::path root;      // the chooser never goes above it
  fs::path start;     // shown first
  fs::path current;   // the folder whose contents the list shows
  fs::path selected;  // the folder OK returns

  // Without a callback the answer is 0, which `accept` takes as leave to close the dialog choosing
  // nothing.
  int callback(HWND h, UINT msg, LPARAM lParam) { return info->lpfn ? info->lpfn(h, msg, lParam, info->lParam) : 0; }

  // Compares normalized text, so ".." is resolved first. With root /srv/a, /srv/a/b passes because
  // a slash follows the prefix, /srv/ab fails because a "b" does, and /srv/a/../b fails as /srv/b.
  bool inside_root(const fs::path& p) const {
    auto r = root.lexically_normal().string(), q = p.lexically_normal().string();
    // A trailing slash on the root would shift the index tested below by one; a bare "/" is kept,
    // as it admits every path.
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return r == "/" || q == r || (q.size() > r.size() && q.compare(0, r.size(), r) == 0 && q[r.size()] == '/');
  }

  void select(HWND h, const fs::path& p) {
    selected = p.lexically_normal();
    SetDlgItemTextW(h, path_id, wide(selected).c_str());
    LPITEMIDLIST l = make_list(wide(selected));
    callback(h, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(l));
    // The list belongs to this method, so the callback may use it only during the call. A failed
    // allocation reaches the callback as null and is harmless to free.
    CoTaskMemFree(l);
  }

  void show(HWND h, const fs::path& folder) {
    current = folder.lexically_normal();
    HWND list = GetDlgItem(h, list_id);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (current != root.lexically_normal() && current.has_parent_path() && current != current.root_path())
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L".."));
    std::vector<std::wstring> names;
    std::error_code ec;
    // With error codes in place of exceptions, a folder that can't be read gives an empty list,
    // and an error on the way keeps the names found so far.
    for (fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code kind;
      // Links to folders count as folders here, and names starting with a dot are left out.
      if (it->is_directory(kind) && it->path().filename().string()[0] != '.')
        names.push_back(wide(it->path().filename()));
    }
    // The order is by character value, so "Zoo" comes before "alpha".
    std::sort(names.begin(), names.end());
    for (const auto& n : names) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    // Going into a folder also selects it, so OK returns it without a further click and the
    // callback gets BFFM_SELCHANGED.
    select(h, current);
  }

  // The folder a list item stands for.
  std::optional<fs::path> item(HWND h) {
    HWND list = GetDlgItem(h, list_id);
    auto i = SendMessageW(list, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives a negative value when no line is selected.
    if (i < 0) return std::nullopt;
    std::wstring name(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), L'\0');
    // LB_GETTEXT also writes a terminator; it lands on the string's own closing null, so the
    // length alone is enough room.
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name.data()));
    fs::path p = name == L".." ? current.parent_path() : current / native(name);
    if (!inside_root(p)) return std::nullopt;
    return p;
  }

  // OK: the typed path when it names a folder, else what the list selected; false keeps the dialog.
  bool accept(HWND h) {
    if (info->ulFlags & BIF_EDITBOX) {
      wchar_t typed[MAX_PATH]{};
      GetDlgItemTextW(h, path_id, typed, MAX_PATH);
      fs::path p = native(typed);
      // A relative path starts from the folder whose contents are listed, not from the process's
      // working directory: "alpha" typed while /srv is shown means /srv/alpha.
      if (p.is_relative()) p = current / p;
      if (!is_folder(p) || !inside_root(p)) {
        if (!(info->ulFlags & BIF_VALIDATE)) return false;
        // The callback keeps the dialog open (nonzero) or closes it choosing nothing.
        if (callback(h, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(typed)) != 0) return false;
        // An empty selection with a true result makes folder_proc end the dialog with FALSE, the
        // same as Cancel.
        selected.clear();
        return true;
      }
      selected = p.lexically_normal();
    }
    return true;
  }
};

INT_PTR CALLBACK folder_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(h, DWLP_USER, lParam);
  auto* c = reinterpret_cast<chooser*>(GetWindowLongPtrW(h, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG has stored the chooser are left to the default
  // handling.
  if (!c) return FALSE;
  switch (msg) {
    case WM_INITDIALOG:
      if (c->info->lpszTitle) SetDlgItemTextW(h, title_id, c->info->lpszTitle);
      if (!(c->info->ulFlags & BIF_EDITBOX)) SendDlgItemMessageW(h, path_id, EM_SETREADONLY, TRUE, 0);
      if (!(c->info->ulFlags & BIF_STATUSTEXT)) ShowWindow(GetDlgItem(h, status_id), SW_HIDE);
      // The first folder is shown before BFFM_INITIALIZED, so a selection the callback sends in
      // answer to that message replaces this one and isn't overwritten.
      c->show(h, c->start);
      c->callback(h, BFFM_INITIALIZED, 0);
      return TRUE;
    case BFFM_SETSELECTIONW: {
      // wParam: TRUE for a path, FALSE for an item list.
      std::wstring path = wParam ? (lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"")
                                 : path_of(reinterpret_cast<LPCITEMIDLIST>(lParam));
      fs::path p = native(path);
      bool taken = is_folder(p) && c->inside_root(p);
      if (taken) c->show(h, p);
      // A dialog procedure's return value only says that the message was handled; what
      // SendMessageW gives the callback has to be stored here.
      SetWindowLongPtrW(h, DWLP_MSGRESULT, taken ? TRUE : FALSE);
      return TRUE;
    }
    case BFFM_ENABLEOK: EnableWindow(GetDlgItem(h, IDOK), lParam ? TRUE : FALSE); return TRUE;
    case BFFM_SETSTATUSTEXTW:
      if (lParam) SetDlgItemTextW(h, status_id, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (c->accept(h)) EndDialog(h, c->selected.empty() ? FALSE : TRUE);
          return TRUE;
        case IDCANCEL:
        case IDABORT: EndDialog(h, FALSE); return TRUE;
        case list_id:
          if (HIWORD(wParam) == LBN_SELCHANGE) {
            // A click changes only the selection and the path box; the list keeps showing the same
            // folder until a double click.
            if (auto p = c->item(h)) c->select(h, *p);
          } else if (HIWORD(wParam) == LBN_DBLCLK) {
            if (auto p = c->item(h)) c->show(h, *p);
          }
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

namespace pls::gui {
void set_folder_dialog_script(folder_dialog_script s) { script() = std::move(s); }
}  // namespace pls::gui

void CoTaskMemFree(void* p) { std::free(p); }

LPITEMIDLIST ILCreateFromPathW(LPCWSTR path) { return path && *path ? make_list(path) : nullptr; }

BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR out) {
  if (!out) return FALSE;
  std::wstring p = path_of(list);
  // The buffer holds an empty string on failure. It must have room for MAX_PATH characters, so the
  // longest path copied has MAX_PATH - 1 plus its terminator.
  out[0] = 0;
  if (p.empty() || p.size() >= static_cast<size_t>(MAX_PATH)) return FALSE;
  std::wmemcpy(out, p.c_str(), p.size() + 1);
  return TRUE;
}

LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* info) {
  if (!info) return nullptr;
  std::wstring chosen;
  // A script's answer skips the window and the root check but still fills in the display name; no
  // value stands for Cancel.
  if (script()) {
    auto answer = script()(*info);
    if (!answer) return nullptr;
    chosen = *answer;
  } else {
    std::wstring root = path_of(info->pidlRoot);
    chooser c{info, native(root.empty() ? L"/" : root), native(root.empty() ? home() : root), {}, {}};
    // A root that isn't a folder widens to "/", and a start that is missing or outside the root
    // falls back to the root, so the list has a folder to open with.
    if (!is_folder(c.root)) c.root = "/";
    if (!is_folder(c.start) || !c.inside_root(c.start)) c.start = c.root;
    INT_PTR r = DialogBoxIndirectParamW(nullptr, &folder_template(), info->hwndOwner, folder_proc,
                                        reinterpret_cast<LPARAM>(&c));
    // Cancel gives FALSE and a dialog that couldn't open gives another value; both return before
    // pszDisplayName is touched.
    if (r != TRUE) return nullptr;
    chosen = wide(c.selected);
  }
  if (info->pszDisplayName) {
    std::wstring name = wide(native(chosen).filename());
    // "/" has no last component, so the whole path serves as its name.
    if (name.empty()) name = chosen;
    name = name.substr(0, MAX_PATH - 1);
    std::wmemcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
  }
  return make_list(chosen);
}
