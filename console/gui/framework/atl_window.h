#pragma once
// The window framework the console is written against: CWindow (a handle with the usual calls as
// members), message maps with chaining and alternate maps, CWindowImpl windows (own class,
// superclassed or subclassed), and notification reflection (a parent sends a control's notifications
// back to it at message + OCM__BASE). Objects map to their windows through a table, not code thunks.
// GUI thread only.
#include <string>

#include "console/gui/base/win_owner_draw.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"

constexpr UINT OCM__BASE = WM_USER + 0x1C00;
constexpr UINT OCM_COMMAND = OCM__BASE + WM_COMMAND;
constexpr UINT OCM_NOTIFY = OCM__BASE + WM_NOTIFY;
constexpr UINT OCM_DRAWITEM = OCM__BASE + WM_DRAWITEM;
constexpr UINT OCM_MEASUREITEM = OCM__BASE + WM_MEASUREITEM;
constexpr UINT OCM_CTLCOLORSTATIC = OCM__BASE + WM_CTLCOLORSTATIC;
constexpr UINT OCM_CTLCOLOREDIT = OCM__BASE + WM_CTLCOLOREDIT;
constexpr UINT OCM_HSCROLL = OCM__BASE + WM_HSCROLL;
constexpr UINT OCM_VSCROLL = OCM__BASE + WM_VSCROLL;

class CWindow {
 public:
  HWND m_hWnd = nullptr;
  static RECT rcDefault;

  CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
  CWindow& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  operator HWND() const { return m_hWnd; }
  void Attach(HWND hwnd) { m_hWnd = hwnd; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  HWND Create(LPCWSTR class_name, HWND parent, const RECT& rect, LPCWSTR name = nullptr, DWORD style = 0,
              DWORD ex_style = 0, UINT_PTR id = 0, LPVOID param = nullptr) {
    m_hWnd = ::CreateWindowExW(ex_style, class_name, name, style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(id), nullptr, param);
    return m_hWnd;
  }
  BOOL DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, msg, w, l); }
  BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, msg, w, l); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swp_flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags = 0);
  LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
  LONG_PTR SetWindowLongPtr(int index, LONG_PTR v) const { return ::SetWindowLongPtrW(m_hWnd, index, v); }
  BOOL SetWindowText(LPCWSTR text) const { return ::SetWindowTextW(m_hWnd, text); }
  int GetWindowText(LPWSTR out, int size) const { return ::GetWindowTextW(m_hWnd, out, size); }
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  BOOL GetClientRect(RECT* r) const { return ::GetClientRect(m_hWnd, r); }
  BOOL GetWindowRect(RECT* r) const { return ::GetWindowRect(m_hWnd, r); }
  BOOL ClientToScreen(POINT* p) const { return ::ClientToScreen(m_hWnd, p); }
  BOOL ScreenToClient(POINT* p) const { return ::ScreenToClient(m_hWnd, p); }
  BOOL ClientToScreen(RECT* r) const;
  BOOL ScreenToClient(RECT* r) const;
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) const {
    return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
  }
  BOOL MoveWindow(const RECT* r, BOOL repaint = TRUE) const {
    return ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) const {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL ShowWindow(int cmd) const { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) const { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  HWND SetFocus() const { return ::SetFocus(m_hWnd); }
  BOOL Invalidate(BOOL erase = TRUE) const { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL InvalidateRect(const RECT* r, BOOL erase = TRUE) const { return ::InvalidateRect(m_hWnd, r, erase); }
  BOOL UpdateWindow() const { return ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(const RECT* r = nullptr, HRGN rgn = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) const {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  void SetRedraw(BOOL redraw = TRUE) const { ::SendMessageW(m_hWnd, WM_SETREDRAW, redraw, 0); }
  HDC GetDC() const { return ::GetDC(m_hWnd); }
  int ReleaseDC(HDC dc) const { return ::ReleaseDC(m_hWnd, dc); }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)); }
  void SetFont(HFONT font, BOOL redraw = TRUE) const {
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse) const { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
  BOOL KillTimer(UINT_PTR id) const { return ::KillTimer(m_hWnd, id); }
  // Centres the window on `over` (its owner or parent when null, else the work area).
  BOOL CenterWindow(HWND over = nullptr) const;
};

// Message maps: ProcessWindowMessage answers whether the map handled the message.
class CMessageMap {
 public:
  virtual ~CMessageMap() = default;
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;
};

// A map's function overrides CMessageMap's when the class has that base and stands alone in mix-ins,
// so it cannot say `override`; clang's warning about the mix is switched off around it.
#if defined(__clang__)
#define PLS_MSG_MAP_WARNINGS_OFF \
  _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Winconsistent-missing-override\"")
#define PLS_MSG_MAP_WARNINGS_ON _Pragma("clang diagnostic pop")
#else
#define PLS_MSG_MAP_WARNINGS_OFF
#define PLS_MSG_MAP_WARNINGS_ON
#endif

#define BEGIN_MSG_MAP(theClass)                                                                   \
 public:                                                                                          \
  PLS_MSG_MAP_WARNINGS_OFF                                                                        \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) {                                               \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)uMsg;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;                                                                                 \
    (void)lResult;                                                                                \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:
#define ALT_MSG_MAP(id) \
  break;                \
  case id:
#define MESSAGE_HANDLER(msg, func)                  \
  if (uMsg == (msg)) {                              \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }
#define MESSAGE_RANGE_HANDLER(first, last, func)    \
  if (uMsg >= (first) && uMsg <= (last)) {          \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }
#define COMMAND_HANDLER(id, code, func)                                                       \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {             \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }
#define COMMAND_ID_HANDLER(id, func)                                                          \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                         \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }
#define COMMAND_CODE_HANDLER(code, func)                                                      \
  if (uMsg == WM_COMMAND && HIWORD(wParam) == (code)) {                                       \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }
#define COMMAND_RANGE_HANDLER(first, last, func)                                              \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= (first) && LOWORD(wParam) <= (last)) {          \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }
#define NOTIFY_HANDLER(id, cd, func)                                                                \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id) && \
      reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(cd)) {                            \
    bHandled = TRUE;                                                                                \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);           \
    if (bHandled) return TRUE;                                                                      \
  }
#define NOTIFY_ID_HANDLER(id, func)                                                                 \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id)) { \
    bHandled = TRUE;                                                                                \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);           \
    if (bHandled) return TRUE;                                                                      \
  }
#define NOTIFY_CODE_HANDLER(cd, func)                                                         \
  if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(cd)) { \
    bHandled = TRUE;                                                                          \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);     \
    if (bHandled) return TRUE;                                                                \
  }
#define CHAIN_MSG_MAP(theChainClass) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE;
#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define REFLECT_NOTIFICATIONS()                                           \
  {                                                                       \
    bHandled = TRUE;                                                      \
    lResult = this->ReflectNotifications(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                                            \
  }
#define DEFAULT_REFLECTION_HANDLER() \
  if (this->DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define END_MSG_MAP() \
  break;              \
  default: break;     \
    }                 \
    return FALSE;     \
    }                 \
    PLS_MSG_MAP_WARNINGS_ON

// The part of CWindowImpl that does not depend on the derived class: the message being handled, the
// procedure to pass unhandled messages to, and reflection.
class CWindowImplRoot : public CWindow, public CMessageMap {
 public:
  const MSG* m_pCurrentMsg = nullptr;
  // Runs the message map with the message as the current one.
  BOOL RunMessageMap(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    MSG current{hwnd, msg, wParam, lParam, 0, {0, 0}};
    const MSG* outer = m_pCurrentMsg;
    m_pCurrentMsg = &current;
    result = 0;
    BOOL handled = ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0);
    m_pCurrentMsg = outer;
    return handled;
  }
  // Sends a control's notification back to the control as message + OCM__BASE; bHandled turns FALSE
  // when the message was not one from a control.
  LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  // Answers reflected messages the control did not handle as its default procedure would the originals.
  static BOOL DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // The control a notification comes from, or null when the message is not a notification.
  static HWND NotificationSource(HWND parent, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

template <DWORD Style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, DWORD ExStyle = 0>
struct CWinTraits {
  static DWORD GetWndStyle(DWORD style) { return style ? style : Style; }
  static DWORD GetWndExStyle(DWORD ex) { return ex ? ex : ExStyle; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits =
    CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;

namespace pls::gui::framework {

// The object a window's messages go to while the object is attached.
class window_object {
 public:
  virtual ~window_object() = default;
  // Runs the message through the object; answers false when the map left it to the default.
  virtual LRESULT route(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};
void attach_object(HWND hwnd, window_object* object);
void detach_object(HWND hwnd);
window_object* object_of(HWND hwnd);
// How deep an object's handlers are nested, and the window whose WM_NCDESTROY it saw: OnFinalMessage
// waits for the outermost handler to return, so `delete this` there is safe when the window was
// destroyed from one of the object's own handlers, a reflected notification or a modal loop.
struct final_message_state {
  int depth = 0;
  HWND pending = nullptr;
};
class final_message_guard {
 public:
  explicit final_message_guard(final_message_state& s) : s_(s) { ++s_.depth; }
  ~final_message_guard() {
    if (!released_) --s_.depth;
  }
  final_message_guard(const final_message_guard&) = delete;
  final_message_guard& operator=(const final_message_guard&) = delete;
  // True when this is the outermost handler and a final message is due; the depth is given back
  // first, because the final message may delete the state's owner.
  bool outermost_with_final() {
    if (s_.depth != 1 || !s_.pending) return false;
    --s_.depth;
    released_ = true;
    return true;
  }

 private:
  final_message_state& s_;
  bool released_ = false;
};

// The object the window created on this thread next belongs to (CreateWindowEx's first messages).
void set_creating_object(window_object* object);
// Takes (and clears) the object set for the window being created.
window_object* take_creating_object();
LRESULT CALLBACK object_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A class registered once per name: the given procedure, or a superclass of `base_class` whose own
// procedure becomes `*super_proc`.
ATOM register_class(LPCWSTR name, LPCWSTR base_class, UINT style, HBRUSH background, HCURSOR cursor,
                    WNDPROC* super_proc);

}  // namespace pls::gui::framework

// A window whose messages go through T's message map; unhandled ones go to the class's own procedure
// (DefWindowProcW, or the superclassed control's), and after WM_NCDESTROY OnFinalMessage runs.
template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot, public pls::gui::framework::window_object {
 public:
  WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

  virtual WNDPROC GetWindowProc() { return pls::gui::framework::object_window_proc; }
  virtual void OnFinalMessage(HWND) {}

  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_pfnSuperWindowProc, m_hWnd, msg, wParam, lParam);
  }
  LRESULT DefWindowProc() {
    const MSG* m = m_pCurrentMsg;
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }

  // Takes over an existing window: its procedure is kept as the one unhandled messages go to.
  BOOL SubclassWindow(HWND hwnd) {
    if (m_hWnd || !::IsWindow(hwnd)) return FALSE;
    m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    m_hWnd = hwnd;
    pls::gui::framework::attach_object(hwnd, this);
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc()));
    return TRUE;
  }
  HWND UnsubclassWindow() {
    HWND h = m_hWnd;
    if (!h) return nullptr;
    ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
    pls::gui::framework::detach_object(h);
    m_pfnSuperWindowProc = ::DefWindowProcW;
    m_hWnd = nullptr;
    return h;
  }

  LRESULT route(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (!m_hWnd) m_hWnd = hwnd;
    pls::gui::framework::final_message_guard guard(m_final);
    LRESULT result;
    BOOL handled = RunMessageMap(hwnd, msg, wParam, lParam, result);
    if (!handled) result = DefWindowProc(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
      pls::gui::framework::detach_object(hwnd);
      m_hWnd = nullptr;
      m_final.pending = hwnd;
    }
    // The outermost handler of this object runs the final message, after which the object may be gone.
    if (guard.outermost_with_final()) {
      HWND gone = m_final.pending;
      m_final.pending = nullptr;
      OnFinalMessage(gone);
    }
    return result;
  }

 private:
  pls::gui::framework::final_message_state m_final;
};

struct CWndClassInfo {
  LPCWSTR name;
  LPCWSTR base;  // superclassed class, or null
  UINT style;
  HBRUSH background;
};
#define DECLARE_WND_CLASS(WndClassName)                                                  \
  static CWndClassInfo& GetWndClassInfo() {                                              \
    static CWndClassInfo wc{WndClassName, nullptr, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, \
                            reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};                 \
    return wc;                                                                           \
  }
#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                          \
  static CWndClassInfo& GetWndClassInfo() {                                                       \
    static CWndClassInfo wc{WndClassName, nullptr, style, reinterpret_cast<HBRUSH>((bkgnd) + 1)}; \
    return wc;                                                                                    \
  }
#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)           \
  static CWndClassInfo& GetWndClassInfo() {                              \
    static CWndClassInfo wc{WndClassName, OrigWndClassName, 0, nullptr}; \
    return wc;                                                           \
  }

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  DECLARE_WND_CLASS(nullptr)

  HWND Create(HWND parent, const RECT& rect = CWindow::rcDefault, LPCWSTR name = nullptr, DWORD style = 0,
              DWORD ex_style = 0, UINT_PTR id = 0, LPVOID param = nullptr) {
    CWndClassInfo& info = T::GetWndClassInfo();
    std::wstring generated;
    LPCWSTR class_name = info.name;
    if (!class_name) {
      generated = L"pls_framework:" + std::to_wstring(reinterpret_cast<uintptr_t>(&info));
      class_name = generated.c_str();
    }
    static WNDPROC super = nullptr;
    if (!pls::gui::framework::register_class(class_name, info.base, info.style, info.background, nullptr, &super))
      return nullptr;
    if (info.base) this->m_pfnSuperWindowProc = super;
    style = TWinTraits::GetWndStyle(style);
    ex_style = TWinTraits::GetWndExStyle(ex_style);
    pls::gui::framework::set_creating_object(this);
    HWND h = ::CreateWindowExW(ex_style, class_name, name, style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(id), nullptr, param);
    pls::gui::framework::set_creating_object(nullptr);
    return h;
  }
};
