#pragma once
// Window containers and dialogs of the toolkit.
//
// CContainerWndTS<X>: an element container with a window of its own: the client rectangle is its host
// rectangle and the description's window text (key 21) becomes the window's.
//
// CDialogTS<X>: a container whose window is a dialog made from one of the program's templates. It maps its
// state bits to window styles, paints from its back buffer, reflects control notifications, does the
// dialog keyboard as a message filter (Enter on a push button, a hook, accelerators, tab navigation), and,
// without a parent, keeps the registry of every element below it, through which the whole tree is
// searched. It owns its window and its accelerator table.
//
// CChildDlgTS: a dialog inside another window; controls' reports (colour, command, notify, scroll and the
// toolkit's own messages) go on unchanged to its parent window, so they reach the top-level window.
//
// GUI thread only.
#include <string>

#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/framework/dialog_impl.h"
#include "console/gui/framework/message_loop.h"
#include "console/toolkit/core/button_kind.h"
#include "console/toolkit/core/child_list.h"
#include "console/toolkit/core/container_impl.h"
#include "console/toolkit/core/dialog_styles.h"
#include "console/toolkit/core/object_wnd.h"

namespace pls {

template <class X>
class CContainerWndTS : public CContainerImplTS<X, CObjectWndTS<X>> {
 public:
  explicit CContainerWndTS(IContainerTS* parent) : CContainerImplTS<X, CObjectWndTS<X>>(parent) {}

  HWND GetHwnd() override { return static_cast<X*>(this)->m_hWnd; }
  RECT GetHostRect() override {
    RECT r{};
    HWND h = static_cast<X*>(this)->m_hWnd;
    if (h) ::GetClientRect(h, &r);
    return r;
  }
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) CContainerImplTS<X, CObjectWndTS<X>>::Create(description, TRUE);
    const std::wstring text = this->description_.Get(toolkit_keys::window_text).GetWString();
    HWND h = static_cast<X*>(this)->m_hWnd;
    if (!text.empty() && h) ::SetWindowTextW(h, text.c_str());
  }
};

template <class X>
class CDialogTS : public CAxDialogImpl<X>, public CContainerWndTS<X> {
  using Container = CContainerImplTS<X, CObjectWndTS<X>>;

 public:
  CDialogTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator)
      : CContainerWndTS<X>(parent), root_(root) {
    this->description_ = description;
    this->creator_ = creator;
  }
  ~CDialogTS() override {
    if (this->m_hWnd && ::IsWindow(this->m_hWnd)) ::DestroyWindow(this->m_hWnd);
    this->m_hWnd = nullptr;
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
    accelerators_ = nullptr;
    registry_.clear();
  }

  using CContainerWndTS<X>::Create;
  using CContainerWndTS<X>::GetParent;
  using CContainerWndTS<X>::GetHwnd;

  // Makes the window from the dialog's template as a child or owned window of `parent`; its
  // WM_INITDIALOG builds the content.
  HWND CreateDialogWindow(HWND parent, LPARAM param) {
    EnsureDialogTemplates();
    return CAxDialogImpl<X>::Create(parent, param);
  }

  void SetMessageLoop(CMessageLoop* loop) { this->loop_ = loop; }
  void SetAccelerators(HACCEL table) {
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
    accelerators_ = table;
  }
  HACCEL GetAccelerators() const { return accelerators_; }

  // The keyboard hook of derived dialogs: 1 handled, -1 not handled and stop, 0 go on.
  virtual int OnPreTranslateMessage(MSG*) { return 0; }

  // IContainerTS
  void RegisterObject(IObjectTS* element) override {
    if (this->parent_)
      this->parent_->RegisterObject(element);
    else if (element)
      registry_.insert(element);
  }
  void UnregisterObject(const std::wstring& name) override {
    if (this->parent_) {
      this->parent_->UnregisterObject(name);
      return;
    }
    if (IObjectTS* e = registry_.find(name)) registry_.erase(e);
  }
  IObjectTS* FindChild(const std::wstring& name) override {
    return this->parent_ ? Container::FindChild(name) : registry_.find(name);
  }
  IObjectTS* FindChildByHwnd(HWND hwnd) override {
    return this->parent_ ? Container::FindChildByHwnd(hwnd) : registry_.find_by_hwnd(hwnd);
  }
  IObjectTS* FindChildById(int id) override {
    return this->parent_ ? Container::FindChildById(id) : registry_.find_by_id(id);
  }
  IPLSEngine* GetRootContext() override { return this->parent_ ? this->parent_->GetRootContext() : root_; }
  void SetLayoutState(const std::wstring& name, BOOL relayout, BOOL redraw) override {
    auto found = this->states_.find(name);
    if (found == this->states_.end()) return;
    HWND h = this->m_hWnd;
    const bool suspended = redraw && h && ::IsWindowVisible(h);
    if (suspended) ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
    Container::SetLayoutState(name, relayout, FALSE);
    if (suspended) {
      ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
      // Children were placed without redrawing: their frames too are drawn again at their new sizes.
      ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
  }

  // IObjectTS
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) CContainerWndTS<X>::Create(description, TRUE);
    HWND h = this->m_hWnd;
    if (!h) return;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
    if (!(style & WS_CLIPSIBLINGS)) ::SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | WS_CLIPSIBLINGS));
    ApplyDialogStyles(h, this->GetState());
  }
  void ApplyDescription(const CParamBag& description) override {
    if (&description != &this->description_) this->description_ = description;
    registry_.clear();
    Container::ApplyDescription(this->description_);
    ApplyDialogStyles(this->m_hWnd, this->GetState());
    this->states_.clear();
    const CParamValue states = this->description_.Get(toolkit_keys::layout_states);
    if (states.GetKey() != -1) {
      const CParamBag list = states.GetBag();
      if (list.GetCount() > 0) LoadLayoutStates(list, this->states_);
    }
  }

  // The message filter of the GUI thread's loop.
  BOOL PreTranslateMessage(MSG* msg) override {
    HWND self = this->m_hWnd;
    if (!msg || !self || !::IsWindow(self)) return FALSE;
    if (msg->hwnd == self || ::IsChild(self, msg->hwnd)) {
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && EnterOnPushButton()) return TRUE;
      const int hook = OnPreTranslateMessage(msg);
      if (hook == 1) return TRUE;
      if (hook == -1) return FALSE;
      if (accelerators_ && ::TranslateAcceleratorW(self, accelerators_, msg)) return TRUE;
    }
    if (msg->message >= WM_MOUSEFIRST && msg->message <= 0x20D) return FALSE;
    if (msg->message >= WM_KEYFIRST && msg->message <= 0x108) {
      HWND target = ::GetFocus();
      if (target && ::IsChild(self, target)) {
        while (::GetParent(target) != self) target = ::GetParent(target);
      }
      if (target && ::SendMessageW(target, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(msg)) == 1) return TRUE;
      return ::IsDialogMessageW(self, msg);
    }
    return FALSE;
  }

  BEGIN_MSG_MAP(CDialogTS)
  MESSAGE_HANDLER(WM_INITDIALOG, OnDialogInit)
  MESSAGE_HANDLER(WM_SIZE, OnDialogSize)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnDialogErase)
  MESSAGE_HANDLER(WM_TS_GET_MEMDC, OnGetMemDC)
  MESSAGE_HANDLER(WM_TS_GET_CLIENT_RECT, OnGetClientRect)
  MESSAGE_HANDLER(DM_GETDEFID, OnGetDefId)
  MESSAGE_HANDLER(WM_COMMAND, OnReflectCommand)
  if (uMsg != WM_COMMAND) REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  const ChildList& registry() const { return registry_; }

 protected:
  // Enter with the focus on a visible, enabled push button clicks it (posted, after the key is consumed).
  bool EnterOnPushButton() {
    HWND focus = ::GetFocus();
    if (!focus) return false;
    IObjectTS* element = FindChildByHwnd(focus);
    auto* button = dynamic_cast<IButtonKindTS*>(element);
    if (!button || !element->IsVisible() || !::IsWindowEnabled(focus) || button->IsCheckOrRadio()) return false;
    ::PostMessageW(this->m_hWnd, WM_COMMAND, MAKEWPARAM(element->GetCtrlId(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(focus));
    return true;
  }

  LRESULT OnDialogInit(UINT, WPARAM, LPARAM, BOOL& handled) {
    HWND h = this->m_hWnd;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
    if (!(style & WS_CLIPSIBLINGS)) ::SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | WS_CLIPSIBLINGS));
    this->Create(this->description_, TRUE);
    handled = FALSE;
    return 0;
  }
  LRESULT OnDialogSize(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    if (wParam != SIZE_MINIMIZED) {
      this->ResizeBackBuffer(LOWORD(lParam), HIWORD(lParam), FALSE);
      this->Relayout();
    }
    handled = FALSE;
    return 0;
  }
  LRESULT OnDialogErase(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (!wParam) {
      handled = FALSE;
      return 0;
    }
    this->PaintRegion(reinterpret_cast<HDC>(wParam), 0, 0, TRUE);
    return 1;
  }
  LRESULT OnGetMemDC(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(this->GetMemDC()); }
  LRESULT OnGetClientRect(UINT, WPARAM, LPARAM lParam, BOOL&) {
    if (lParam) ::GetClientRect(this->m_hWnd, reinterpret_cast<RECT*>(lParam));
    return 0;
  }
  LRESULT OnGetDefId(UINT, WPARAM, LPARAM, BOOL&) {
    IObjectTS* button = this->default_button_.empty() ? nullptr : FindChild(this->default_button_);
    if (!button) return 1;
    return static_cast<LRESULT>(MAKELONG(button->GetCtrlId(), DC_HASDEFID));
  }
  // The control sees its command reflected; the owner's map still sees the command.
  LRESULT OnReflectCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control && control != this->m_hWnd && ::IsWindow(control)) ::SendMessageW(control, OCM_COMMAND, wParam, lParam);
    handled = FALSE;
    return 0;
  }

  IPLSEngine* root_;
  HACCEL accelerators_ = nullptr;
  ChildList registry_;
};

class CChildDlgTS : public CDialogTS<CChildDlgTS> {
 public:
  enum { IDD = dialog_template_child };

  CChildDlgTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator)
      : CDialogTS(parent, root, description, creator) {}
  ~CChildDlgTS() override = default;

  using CDialogTS::Create;
  HWND Create(HWND parent_window, LPARAM param) { return CreateDialogWindow(parent_window, param); }

  BEGIN_MSG_MAP(CChildDlgTS)
  if (IsForwarded(uMsg)) {
    lResult = ::SendMessageW(::GetParent(hWnd), uMsg, wParam, lParam);
    return TRUE;
  }
  CHAIN_MSG_MAP(CDialogTS<CChildDlgTS>)
  END_MSG_MAP()

  // Messages that controls send their parent window, passed up unchanged.
  static bool IsForwarded(UINT msg) {
    return msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLOREDIT || msg == WM_COMMAND || msg == WM_NOTIFY ||
           msg == WM_HSCROLL || (msg >= WM_TS_FORWARD_FIRST && msg <= WM_TS_FORWARD_LAST);
  }
};

// Makes a child dialog for a container and gives it its window inside the container's window.
IObjectTS* MakeChildDialog(IContainerTS* parent, const CParamBag& description);

}  // namespace pls
