/*
 * Keeps the live windows and the registered classes, and answers which record a handle names,
 * where a window lies on the screen and which class a name or atom means. One store holds it all;
 * its lock is taken for handle lookups and for registering, finding or dropping a class, while the
 * geometry helpers climb the parent chain without it. A window shares its class record with the
 * others of its class, so class calls made through a handle act on that shared record.
 */
#include "console/gui/window/window_store.h"

#include "console/gui/base/handle_ids.h"

namespace pls::gui {

window_store& store() {
  static window_store s;
  return s;
}

// The lock covers only the lookup. The pointer is used after it is released, so the caller must be
// on the window's own thread.
window* find_window(HWND hwnd) {
  auto& s = store();
  uint32_t id = id_from_handle(hwnd);
  std::lock_guard g(s.lock);
  auto it = s.windows.find(id);
  if (it == s.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// Reads the thread id while the lock is held, so other threads get a number and no pointer into
// the record.
DWORD owner_thread(HWND hwnd) {
  auto& s = store();
  std::lock_guard g(s.lock);
  auto it = s.windows.find(id_from_handle(hwnd));
  return it == s.windows.end() ? 0 : it->second->thread;
}

// Adds each ancestor's position and client offset. A top-level window at (100,100) with its client
// at (4,24), holding a child at (10,50) with its client at (1,1), gives (115,175) for the child.
POINT client_origin_on_screen(const window* w) {
  POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
  for (const window* up = w->parent; up; up = up->parent) {
    p.x += up->rect.left + up->client.left;
    p.y += up->rect.top + up->client.top;
  }
  return p;
}

RECT window_rect_on_screen(const window* w) {
  RECT r = w->rect;
  if (w->parent) {
    POINT o = client_origin_on_screen(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

window* root_of(window* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// A window counts as its own descendant; a null window gives false.
bool is_descendant(const window* ancestor, const window* w) {
  for (; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

bool visible_on_screen(const window* w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

}  // namespace pls::gui

using namespace pls::gui;

namespace {

// ASCII letters match in either case, whatever the host's locale. Compared in place: every window made by
// class name looks its class up here.
bool same_name(const std::wstring& a, LPCWSTR b) {
  // An atom comes as a small integer in the pointer and must not be read as text.
  if (IS_INTRESOURCE(b)) return false;
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  size_t i = 0;
  // Stopping at the end of b keeps the loop from reading past a shorter name; the check after it
  // rejects a longer one: "Edit" against "EDITOR" stops at i = 4 on 'O'.
  for (; i < a.size(); ++i)
    if (b[i] == L'\0' || upper(a[i]) != upper(b[i])) return false;
  return b[i] == L'\0';
}

}  // namespace

namespace pls::gui {

// Classes are found by atom or by name, a module's own class before a global one. Caller holds the lock.
std::shared_ptr<window_class> find_class_locked(LPCWSTR name, HINSTANCE instance) {
  auto& s = store();
  std::shared_ptr<window_class> global;
  for (auto& c : s.classes) {
    bool match = IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                                      : same_name(c->name, name);
    if (!match) continue;
    if (c->instance == instance) return c;
    // A match from another module is only a fallback: the first one found is kept until a global
    // class replaces it.
    if (c->style & CS_GLOBALCLASS || !global) global = c;
  }
  return global;
}

}  // namespace pls::gui

namespace {

// The class for a call that needs one to exist; caller holds the lock.
std::shared_ptr<window_class> existing_class_locked(LPCWSTR name, HINSTANCE instance) {
  auto c = find_class_locked(name, instance);
  if (!c) SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return c;
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 ||
      wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = store();
  std::lock_guard g(s.lock);
  auto existing = find_class_locked(wc->lpszClassName, wc->hInstance);
  // The lookup can also return another module's private class, which must not block this
  // registration. Lookup and insertion share one lock, so two threads cannot both register the
  // same name.
  if (existing && (existing->instance == wc->hInstance || (existing->style & CS_GLOBALCLASS))) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<window_class>();
  c->name = IS_INTRESOURCE(wc->lpszClassName) ? L"" : wc->lpszClassName;
  c->atom = s.next_atom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->class_extra = wc->cbClsExtra;
  c->window_extra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->icon_small = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menu_name = wc->lpszMenuName;
  s.classes.push_back(c);
  return c->atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance) {
  auto& s = store();
  std::lock_guard g(s.lock);
  auto c = existing_class_locked(class_name, instance);
  if (!c) return FALSE;
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  std::erase(s.classes, c);
  return TRUE;
}

// Filling a WNDCLASSEXW from a registered class is how a control gets superclassed: the caller keeps
// the old procedure, changes the name and procedure and registers the result.
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSEXW* out) {
  if (!out || !class_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = store();
  std::lock_guard g(s.lock);
  auto c = existing_class_locked(class_name, instance);
  if (!c) return FALSE;
  out->cbSize = sizeof(WNDCLASSEXW);
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->class_extra;
  out->cbWndExtra = c->window_extra;
  out->hInstance = instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  // The menu and stored class names point into the class record and are not copies, so they last
  // no longer than that record.
  out->lpszMenuName = c->menu_name.empty() ? nullptr : c->menu_name.c_str();
  out->lpszClassName = IS_INTRESOURCE(class_name) ? c->name.c_str() : class_name;
  out->hIconSm = c->icon_small;
  return c->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR out, int size) {
  window* w = find_window(hwnd);
  if (!w || !out || size <= 0) return 0;
  // Leaves room for the terminator: "COMBOBOX" into a buffer of 5 gives "COMB" and returns 4.
  int n = std::min(static_cast<int>(w->cls->name.size()), size - 1);
  std::wmemcpy(out, w->cls->name.data(), n);
  out[n] = 0;
  return n;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  window* w = find_window(hwnd);
  if (!w) return 0;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCL_STYLE: return w->cls->style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->proc);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// The change reaches all windows sharing the class record. A new GCLP_WNDPROC leaves the procedure
// stored in existing windows as it was.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  window* w = find_window(hwnd);
  if (!w) return 0;
  ULONG_PTR old = GetClassLongPtrW(hwnd, index);
  switch (index) {
    case GCLP_HCURSOR: w->cls->cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HBRBACKGROUND: w->cls->background = reinterpret_cast<HBRUSH>(value); break;
    case GCL_STYLE: w->cls->style = static_cast<UINT>(value); break;
    case GCLP_WNDPROC: w->cls->proc = reinterpret_cast<WNDPROC>(value); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  return old;
}
