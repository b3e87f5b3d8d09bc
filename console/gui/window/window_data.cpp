// Window data, text, properties and the window hierarchy.
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

constexpr DWORD ERROR_INVALID_INDEX = 1413;
// The desktop is not a record: it stands for the whole virtual screen.
const HWND desktop_handle = handle_from_id<HWND>(desktop_window_id);

// Property names: strings, or atoms written as "#n".
std::wstring prop_key(LPCWSTR name) {
  // Atom 5 becomes L"#5" and so shares its entry with the string "#5". Callers must rule out null
  // first, as it would pass for atom 0.
  return IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : std::wstring(name);
}

// Finds a value inside the window's extra bytes; index is a byte offset and the whole T must fit.
// With 8 extra bytes, an 8-byte T fits at 0 but not at 4 (4 + 8 > 8), while a 4-byte T fits at 4.
// On failure slot is left unset, so callers must test the result before reading it.
template <typename T>
bool extra_slot(window* w, int index, T** slot) {
  // The negative test comes first because the cast would turn -1 into a huge offset.
  if (index < 0 || static_cast<size_t>(index) + sizeof(T) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  *slot = reinterpret_cast<T*>(w->extra.data() + index);
  return true;
}

// Stores what the WM_STYLECHANGING handler leaves in styleNew, which may differ from the value
// asked for. The index must be GWL_STYLE or GWL_EXSTYLE, and the result is the style before the
// change.
LONG_PTR change_style(window* w, int index, DWORD value) {
  HWND hwnd = w->handle;
  DWORD old = index == GWL_STYLE ? w->style : w->ex_style;
  STYLESTRUCT ss{old, value};
  send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  // The handler may have destroyed the window, leaving w dangling, so it is looked up again by
  // handle.
  if (!(w = find_window(hwnd))) return 0;
  (index == GWL_STYLE ? w->style : w->ex_style) = ss.styleNew;
  send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  return old;
}

// Enumerations walk this copy, because a callback may create, destroy or reorder windows and so
// invalidate iterators into the live list.
std::vector<HWND> handles_of(const std::vector<window*>& list) {
  std::vector<HWND> out;
  for (window* w : list) out.push_back(w->handle);
  return out;
}

// Depth-first over the descendants, as EnumChildWindows walks them; stops when the callback says so.
bool enum_below(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  // A window that is already gone counts as fully walked, not as a stop: a callback may destroy
  // the window it was given and the walk goes on with its siblings.
  window* w = find_window(parent);
  if (!w) return true;
  for (HWND c : handles_of(w->children)) {
    if (!IsWindow(c)) continue;
    if (!proc(c, lParam)) return false;
    if (!enum_below(c, proc, lParam)) return false;
  }
  return true;
}

}  // namespace

// The named indexes are negative and read fields of the record; the others are offsets into the
// extra bytes. A 0 may be a stored value or a failure.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  window* w = find_window(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle : w->owner);
    // The cast through LONG sign-extends, so a style with WS_POPUP, the top bit, reads as a
    // negative number.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    case GWLP_ID: return w->id;
  }
  LONG_PTR* slot;
  return extra_slot(w, index, &slot) ? *slot : 0;
}

// Returns the previous value, which may itself be 0. Style changes send messages to the window;
// the other indexes are written directly.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  window* w = find_window(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->owner);
      // Only a window without a parent takes a new owner here; a child is moved with SetParent.
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: return change_style(w, index, static_cast<DWORD>(value));
    case GWLP_USERDATA:
      old = w->user_data;
      w->user_data = value;
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
  }
  LONG_PTR* slot;
  if (!extra_slot(w, index, &slot)) return 0;
  old = *slot;
  *slot = value;
  return old;
}

// Offsets into the extra bytes read just a LONG, so the last few bytes can be reached where a
// LONG_PTR would no longer fit. Negative indexes use the pointer-sized call and are cut down to a
// LONG.
LONG GetWindowLongW(HWND hwnd, int index) {
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
  window* w = find_window(hwnd);
  LONG* slot;
  return w && extra_slot(w, index, &slot) ? *slot : 0;
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
  window* w = find_window(hwnd);
  LONG* slot;
  if (!w || !extra_slot(w, index, &slot)) return 0;
  LONG old = *slot;
  *slot = value;
  return old;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// The text travels as a message, so the window procedure decides what is stored and what is
// returned.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  return find_window(hwnd) ? static_cast<BOOL>(send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

long SetWindowThemeAttribute(HWND hwnd, WINDOWTHEMEATTRIBUTETYPE type, void* attribute, DWORD size) {
  constexpr long invalid_argument = static_cast<long>(0x80070057);
  window* w = find_window(hwnd);
  if (!w || type != WTA_NONCLIENT || !attribute || size != sizeof(WTA_OPTIONS)) return invalid_argument;
  const auto* options = static_cast<const WTA_OPTIONS*>(attribute);
  // Only bits in the mask change. With options 0x2, mask 0x1 and flags 0x1 the result is 0x3; the
  // same call with flags 0 leaves 0x2.
  w->frame_options = (w->frame_options & ~options->dwMask) | (options->dwFlags & options->dwMask);
  w->frame_update = true;
  return 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR out, int size) {
  if (!out || size <= 0 || !find_window(hwnd)) return 0;
  // Terminated beforehand, so a procedure that ignores WM_GETTEXT leaves an empty string rather
  // than old buffer contents.
  out[0] = 0;
  return static_cast<int>(send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLengthW(HWND hwnd) {
  return find_window(hwnd) ? static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

// Setting a name again replaces its value. A stored null reads back just like a missing property.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE value) {
  window* w = find_window(hwnd);
  if (!w || !name) return FALSE;
  w->props[prop_key(name)] = value;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  window* w = find_window(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(prop_key(name));
  return it == w->props.end() ? nullptr : it->second;
}

// The value is read before the entry is erased, and is null if there was none.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  HANDLE old = GetPropW(hwnd, name);
  if (window* w = find_window(hwnd); w && name) w->props.erase(prop_key(name));
  return old;
}

// Each thread gets the next number on its first call, starting at 1. These aren't the operating
// system's thread ids; 0 is left to mean "no thread", as GetWindowThreadProcessId uses it.
DWORD GetCurrentThreadId() {
  static std::atomic<DWORD> next{0};
  thread_local DWORD id = ++next;
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  DWORD thread = owner_thread(hwnd);
  if (process_id) *process_id = thread ? GetCurrentProcessId() : 0;
  return thread;
}

HWND GetParent(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return nullptr;
  if (w->parent) return w->parent->handle;
  // An owner counts as the parent only for a WS_POPUP window; GetWindow with GW_OWNER reports it
  // whatever the style.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// A null new parent makes the window top-level. A parent from the window's own subtree is refused,
// since the tree would become a loop. The result is the old parent, or the desktop for a window
// that was top-level.
HWND SetParent(HWND child, HWND new_parent) {
  window* w = find_window(child);
  window* p = new_parent ? find_window(new_parent) : nullptr;
  if (!w || (new_parent && !p) || (p && is_descendant(w, p))) return nullptr;
  HWND old = w->parent ? w->parent->handle : desktop_handle;
  auto& s = store();
  {
    // The window leaves one list, changes its parent pointer and joins the other list under one
    // lock, so no other holder of the lock finds it in neither or in both.
    std::lock_guard g(s.lock);
    if (w->parent)
      std::erase(w->parent->children, w);
    else
      std::erase(s.top_level, w);
    w->parent = p;
    // The front of a list is the top of the z-order, where GetTopWindow looks, so the moved window
    // ends up above its new siblings.
    if (p)
      p->children.insert(p->children.begin(), w);
    else
      s.top_level.insert(s.top_level.begin(), w);
  }
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  window* w = find_window(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent->handle : desktop_handle;
    case GA_ROOT: return root_of(w)->handle;
    case GA_ROOTOWNER: {
      window* r = root_of(w);
      // Climbs from root to owner to that owner's root until a root has no owner. An owner handle
      // that no longer resolves ends the climb at the last live window.
      while (r->owner)
        if (window* o = find_window(r->owner))
          r = root_of(o);
        else
          break;
      return r->handle;
    }
  }
  return nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  window* w = find_window(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
  if (relation == GW_OWNER) return w->parent ? nullptr : w->owner;
  // Windows without a parent are siblings of each other in the top-level list.
  const auto& siblings = w->parent ? w->parent->children : store().top_level;
  auto it = std::find(siblings.begin(), siblings.end(), w);
  if (it == siblings.end()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front()->handle;
    case GW_HWNDLAST: return siblings.back()->handle;
    case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : (*(it + 1))->handle;
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : (*(it - 1))->handle;
  }
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) {
  if (!hwnd || hwnd == desktop_handle) return store().top_level.empty() ? nullptr : store().top_level.front()->handle;
  return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow() { return desktop_handle; }

// The w != p test keeps a window from counting as its own child.
BOOL IsChild(HWND parent, HWND hwnd) {
  window* p = find_window(parent);
  window* w = find_window(hwnd);
  return p && w && w != p && is_descendant(p, w);
}

// Looks at direct children only, from the top of the z-order down, so of two with the same id the
// upper one is found.
HWND GetDlgItem(HWND dialog, int id) {
  window* w = find_window(dialog);
  if (!w) return nullptr;
  for (window* c : w->children)
    if (static_cast<int>(c->id) == id) return c->handle;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  window* w = find_window(hwnd);
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

// TRUE even if the callback stopped the walk early; a null or desktop parent lists the top-level
// windows only, without their children.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  if (!parent || parent == desktop_handle) return EnumWindows(proc, lParam);
  enum_below(parent, proc, lParam);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  for (HWND h : handles_of(store().top_level))
    if (IsWindow(h) && !proc(h, lParam)) break;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  for (HWND h : handles_of(store().top_level))
    if (owner_thread(h) == thread_id && !proc(h, lParam)) break;
  return TRUE;
}

// A null class or title matches anything. The title must match exactly, and the topmost matching
// window wins.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  for (window* t : store().top_level) {
    if (class_name) {
      // The name is resolved anew for each window with that window's own instance, as the same
      // name may stand for different classes in different modules. The lock covers only this
      // lookup.
      auto cls = [&] {
        std::lock_guard g(store().lock);
        return find_class_locked(class_name, t->cls->instance);
      }();
      if (cls != t->cls) continue;
    }
    if (window_name && t->text != window_name) continue;
    return t->handle;
  }
  return nullptr;
}
