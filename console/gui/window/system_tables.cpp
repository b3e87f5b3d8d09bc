// Fixed tables of the virtual screen (metrics, colours, parameters) and the process services the console
// asks about: version, message boxes, run-time loaded libraries.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "console/gui/base/text_codec.h"
#include "console/gui/base/win_gdi.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

constexpr int screen_width = 1280;
constexpr int screen_height = 1024;
constexpr int taskbar_height = 30;
constexpr UINT hover_time_ms = 400;
// The font every stock user-interface font resolves to under the shipped font configuration.
constexpr const wchar_t* ui_font_face = L"DejaVu Sans";
// Negative by the LOGFONT convention: the size is a character height of 11 units, not a cell
// height.
constexpr LONG ui_font_height = -11;

// One row of the table that GetSystemMetrics scans; an index without a row reads as 0.
struct metric {
  int index;
  int value;
};
constexpr metric metrics[] = {
    {SM_CXSCREEN, screen_width},
    {SM_CYSCREEN, screen_height},
    {SM_CXVSCROLL, 17},
    {SM_CYHSCROLL, 17},
    {SM_CYCAPTION, 19},
    {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},
    {SM_CXFIXEDFRAME, 3},
    {SM_CYFIXEDFRAME, 3},
    {SM_CYVTHUMB, 17},
    {SM_CXHTHUMB, 17},
    {SM_CXICON, 32},
    {SM_CYICON, 32},
    {SM_CXCURSOR, 32},
    {SM_CYCURSOR, 32},
    {SM_CYMENU, 19},
    {SM_CXFULLSCREEN, screen_width},
    {SM_CYFULLSCREEN, screen_height - taskbar_height - 19},
    {SM_CYVSCROLL, 17},
    {SM_CXHSCROLL, 17},
    {SM_CXMIN, 112},
    {SM_CYMIN, 27},
    {SM_CXSIZE, 18},
    {SM_CYSIZE, 18},
    {SM_CXSIZEFRAME, 4},
    {SM_CYSIZEFRAME, 4},
    {SM_CXDOUBLECLK, 4},
    {SM_CYDOUBLECLK, 4},
    {SM_CXEDGE, 2},
    {SM_CYEDGE, 2},
    {SM_CXSMICON, 16},
    {SM_CYSMICON, 16},
    {SM_CYSMCAPTION, 15},
    {SM_CXDRAG, 4},
    {SM_CYDRAG, 4},
    {SM_CXMENUCHECK, 13},
    {SM_CYMENUCHECK, 13},
    {SM_CXVIRTUALSCREEN, screen_width},
    {SM_CYVIRTUALSCREEN, screen_height},
    {SM_CMONITORS, 1},
};

// The classic standard scheme, indexed by COLOR_*.
constexpr COLORREF colours[] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(10, 36, 106),
    RGB(212, 208, 200),
};

// Clearing the struct first leaves the fields not set here at zero and keeps the face name
// terminated, since at most LF_FACESIZE - 1 characters are copied over it.
void ui_font(LOGFONTW* f, LONG weight) {
  *f = LOGFONTW{};
  f->lfHeight = ui_font_height;
  f->lfWeight = weight;
  f->lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(f->lfFaceName, ui_font_face, LF_FACESIZE - 1);
}

// Chooses the answer for a box nobody can see: MB_YESNO gives IDYES, and MB_YESNO with
// MB_DEFBUTTON2 gives IDNO. MB_OK and types not listed give IDOK.
int default_answer(UINT type) {
  bool second = type & MB_DEFBUTTON2;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
  }
  return IDOK;
}

// Who answers message boxes. The lock guards both fields; MessageBoxW copies them out under it and
// calls them after releasing it.
struct box_state {
  std::mutex lock;
  message_box_handler handler;
  message_box_window window = nullptr;
};
// A function-local static is built on first use, so other static initialisers may already call in
// here.
box_state& boxes() {
  static box_state b;
  return b;
}

// The libraries the console loads at run time and finds in us: the window manager and the rich edit.
const HMODULE window_manager_module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FFF0000));
// These handles are tokens to compare, not addresses to read through. They must differ from each
// other and from null, which LoadLibraryW returns on failure.
const HMODULE rich_edit_module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FFE0000));

// The screen size and the work area change together under the lock. By default the work area is
// 1280 by 994, the screen less the 30 rows of the taskbar.
struct screen_state {
  std::mutex lock;
  SIZE size{screen_width, screen_height};
  RECT work{0, 0, screen_width, screen_height - taskbar_height};
};
screen_state& screen() {
  static screen_state s;
  return s;
}

}  // namespace

namespace pls::gui {

// A width or height of zero or less restores both defaults and ignores the work area passed in, so
// set_screen_metrics({0, 0}, {}) is the way to reset.
void set_screen_metrics(SIZE size, RECT work) {
  std::lock_guard g(screen().lock);
  if (size.cx <= 0 || size.cy <= 0) {
    screen().size = SIZE{screen_width, screen_height};
    screen().work = RECT{0, 0, screen_width, screen_height - taskbar_height};
    return;
  }
  screen().size = size;
  // An empty work area means nothing is reserved: the whole screen becomes usable, without the
  // default taskbar strip.
  if (IsRectEmpty(&work)) work = RECT{0, 0, size.cx, size.cy};
  screen().work = work;
}

}  // namespace pls::gui

namespace {
// Returns a copy taken under the lock, so a caller can't see a half-written rectangle. The mutex
// isn't recursive: don't call this while holding it.
RECT work_area() {
  std::lock_guard g(screen().lock);
  return screen().work;
}
}  // namespace

int GetSystemMetrics(int index) {
  // These four follow set_screen_metrics, so they are answered from the shared state before the
  // fixed table is searched.
  if (index == SM_CXSCREEN || index == SM_CYSCREEN || index == SM_CXFULLSCREEN || index == SM_CYFULLSCREEN) {
    std::lock_guard g(screen().lock);
    const SIZE& s = screen().size;
    const RECT& w = screen().work;
    if (index == SM_CXSCREEN) return s.cx;
    if (index == SM_CYSCREEN) return s.cy;
    if (index == SM_CXFULLSCREEN) return w.right - w.left;
    // The 19 is the caption height, as in SM_CYCAPTION: by default 994 - 0 - 19 = 975.
    return w.bottom - w.top - 19;
  }
  for (const auto& m : metrics)
    if (m.index == index) return m.value;
  return 0;
}

// An index outside the table gives 0, which is also the value of black, so the result alone
// doesn't tell an unknown index from a black entry.
DWORD GetSysColor(int index) { return index >= 0 && index < static_cast<int>(std::size(colours)) ? colours[index] : 0; }

// The action decides what type out must point to: RECT, NONCLIENTMETRICSW, BOOL or UINT. Nothing
// checks this except the size field of the metrics struct. An unknown action sets
// ERROR_INVALID_PARAMETER and leaves out untouched.
BOOL SystemParametersInfoW(UINT action, UINT, void* out, UINT) {
  if (!out) return FALSE;
  switch (action) {
    case SPI_GETWORKAREA: *static_cast<RECT*>(out) = work_area(); return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(out);
      // The caller must fill in cbSize first; on a mismatch nothing is written.
      if (m->cbSize != sizeof(NONCLIENTMETRICSW)) return FALSE;
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = GetSystemMetrics(SM_CXVSCROLL);
      // The system metric counts one more row than the struct field does, so a caption of 19 is
      // reported as 18; the small caption (15 to 14) and the menu (19 to 18) follow the same rule.
      m->iCaptionWidth = m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
      m->iSmCaptionWidth = m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
      m->iMenuWidth = m->iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
      m->iPaddedBorderWidth = 0;
      ui_font(&m->lfCaptionFont, FW_BOLD);
      ui_font(&m->lfSmCaptionFont, FW_BOLD);
      ui_font(&m->lfMenuFont, FW_NORMAL);
      ui_font(&m->lfStatusFont, FW_NORMAL);
      ui_font(&m->lfMessageFont, FW_NORMAL);
      return TRUE;
    }
    case SPI_GETFLATMENU:
    case SPI_GETDROPSHADOW:
    case SPI_GETKEYBOARDCUES: *static_cast<BOOL*>(out) = FALSE; return TRUE;
    case SPI_GETDRAGFULLWINDOWS: *static_cast<BOOL*>(out) = TRUE; return TRUE;
    case SPI_GETMOUSEHOVERTIME: *static_cast<UINT*>(out) = hover_time_ms; return TRUE;
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT: *static_cast<UINT*>(out) = 4; return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// A system of the generation the console was designed for (6.1), so its version checks take the
// modern paths; tests may set another.
std::atomic<DWORD> reported_major{6}, reported_minor{1};

// The size is a minimum, so a caller may pass a larger, extended struct; only the base fields are
// filled in and the rest stays as it was.
BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = reported_major;
  info->dwMinorVersion = reported_minor;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::wcsncpy(info->szCSDVersion, L"Service Pack 1", 127);
  // wcsncpy adds no terminator when the text fills its limit, so the last element is set
  // explicitly in case the text grows.
  info->szCSDVersion[127] = 0;
  return TRUE;
}

namespace pls::gui {

// Later GetVersionExW calls report the new pair; the build number and service pack text don't
// change with it.
void set_reported_version(DWORD major, DWORD minor) {
  reported_major = major;
  reported_minor = minor;
}

// An empty handler removes the current one, and boxes go back to the window or the default answer.
void set_message_box_handler(message_box_handler handler) {
  std::lock_guard g(boxes().lock);
  boxes().handler = std::move(handler);
}

void set_message_box_window(message_box_window window) {
  std::lock_guard g(boxes().lock);
  boxes().window = window;
}

}  // namespace pls::gui

// Tries the handler first, then the box window if there is an event source, and last the default
// button with the text on stderr. A null caption reads as "Error" and a null text as empty.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::wstring t = text ? text : L"", c = caption ? caption : L"Error";
  message_box_handler handler;
  message_box_window window;
  {
    // Both are copied and the lock is released before either is called. An answer may take long,
    // open another box or replace the handler, and each of the last two would deadlock if the lock
    // were still held.
    std::lock_guard g(boxes().lock);
    handler = boxes().handler;
    window = boxes().window;
  }
  if (handler) return handler(owner, t, c, type);
  // Someone can answer only where the box is seen: headless, the text goes to stderr instead.
  if (window && has_event_source()) return window(owner, t, c, type);
  std::fprintf(stderr, "[%s] %s\n", pls::utf8_from_wide(c).c_str(), pls::utf8_from_wide(t).c_str());
  return default_answer(type);
}

BOOL MessageBeep(UINT) { return TRUE; }

// Nothing is loaded from disk. The name is matched without regard to case and with or without
// ".dll", so "riched20.dll" is found, while a null name or one with a path is not.
HMODULE LoadLibraryW(LPCWSTR name) {
  std::wstring n = pls::ascii_upper(name ? name : L"");
  if (n == L"USER32.DLL" || n == L"USER32") return window_manager_module;
  // The rich edit library: its class "RichEdit20W" is the layer's own, registered with the common controls.
  if (n == L"RICHED20.DLL" || n == L"RICHED20") return rich_edit_module;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// The calls the console looks up by name at run time.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  struct entry {
    const char* name;
    void* call;
  };
  static const entry calls[] = {
      {"SetLayeredWindowAttributes", reinterpret_cast<void*>(&SetLayeredWindowAttributes)},
      {"MonitorFromWindow", reinterpret_cast<void*>(&MonitorFromWindow)},
      {"MonitorFromPoint", reinterpret_cast<void*>(&MonitorFromPoint)},
      {"GetMonitorInfoA", reinterpret_cast<void*>(&GetMonitorInfoA)},
      {"GetMonitorInfoW", reinterpret_cast<void*>(&GetMonitorInfoW)},
      {"AnimateWindow", reinterpret_cast<void*>(&AnimateWindow)},
  };
  // Only the window manager offers calls; the rich edit handle finds none. Names must match
  // exactly, including case.
  if (module == window_manager_module && name)
    for (const auto& c : calls)
      if (std::strcmp(name, c.name) == 0) return reinterpret_cast<FARPROC>(c.call);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// Handles aren't counted or closed, so they stay valid after this call; the result only says
// whether the handle is one LoadLibraryW gives out.
BOOL FreeLibrary(HMODULE module) { return module == window_manager_module || module == rich_edit_module; }
