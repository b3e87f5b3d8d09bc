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
// A child dialog told to before its window is made (DeferChildrenWhileHidden) and created hidden makes its
// children only when they are first needed: when it is shown, when its children are asked for, or when the
// top-level dialog's registry does not hold a name or control identifier asked for (pages are then made in
// the order they were created until it does). A window with many pages that are never shown so pays only
// for the ones that are. The top-level dialog is told of each page made (OnOwedChildrenMade).
//
// GUI thread only.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/framework/dialog_impl.h"
#include "console/gui/framework/message_loop.h"
#include "console/toolkit/core/button_kind.h"
#include "console/toolkit/core/child_list.h"
#include "console/toolkit/core/container_impl.h"
#include "console/toolkit/core/dialog_styles.h"
#include "console/toolkit/core/object_wnd.h"

namespace pls {

// A dialog whose described children may still be owed (see CChildDlgTS above).
class IDeferredChildrenTS {
 public:
  virtual bool ChildrenOwed() = 0;
  // Makes the owed children now; nothing when there are none.
  virtual void MakeOwedChildren() = 0;
  // Whether the owed children may include an element of the name (or, without one, of the control
  // identifier); false when none are owed.
  virtual bool MayOwe(const std::wstring* name, int id) = 0;
  // Called on the top-level dialog after `container`, below it, made its owed children.
  virtual void OnOwedChildrenMade(IContainerTS* container) = 0;
  // The element of that name among those made so far; never makes owed children.
  virtual IObjectTS* FindMadeChild(const std::wstring& name) = 0;

 protected:
  ~IDeferredChildrenTS() = default;
};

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
class CDialogTS : public CAxDialogImpl<X>, public CContainerWndTS<X>, public IDeferredChildrenTS {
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
    owed_.clear();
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

  // Children are made hidden until needed (see CChildDlgTS); called before the window is made.
  void DeferChildrenWhileHidden() { defer_children_ = true; }

  // IDeferredChildrenTS
  bool ChildrenOwed() override { return this->children_owed_; }
  void MakeOwedChildren() override {
    if (!this->children_owed_) return;
    // The commands the controls send while they are made and set up are not the user's: the window made
    // with its pages saw them before it was shown, when it heeds none.
    const bool outer = holding_commands_;
    holding_commands_ = true;
    {
      // Drawn once, when shown, as the children made with the window are.
      LayoutHold hold;
      this->MakeDescribedChildren();
      // The order the window's own pass gave the children made with it, so tabbing runs the same way.
      this->UpdateZOrder(nullptr);
    }
    IContainerTS* top = this;
    while (IContainerTS* up = top->GetParent()) top = up;
    if (auto* host = dynamic_cast<IDeferredChildrenTS*>(top)) host->OnOwedChildrenMade(this);
    holding_commands_ = outer;
  }
  void OnOwedChildrenMade(IContainerTS*) override {}
  bool MayOwe(const std::wstring* name, int id) override {
    if (!this->children_owed_) return false;
    if (!described_) {
      described_ = std::make_unique<DescribedKeys>();
      CollectDescribed(this->description_, *described_, 0, true);
      described_->Sort();
    }
    return name ? described_->HasName(*name) : std::binary_search(described_->ids.begin(), described_->ids.end(), id);
  }

  IObjectTS* FindMadeChild(const std::wstring& name) override {
    return this->parent_ ? Container::FindChild(name) : registry_.find(name);
  }

  // IContainerTS
  void AddChild(IObjectTS* child) override {
    MakeOwedChildren();
    Container::AddChild(child);
  }
  void RemoveChild(const std::wstring& name, BOOL delete_it) override {
    MakeOwedChildren();
    Container::RemoveChild(name, delete_it);
  }
  void RegisterObject(IObjectTS* element) override {
    if (this->parent_) {
      this->parent_->RegisterObject(element);
      return;
    }
    if (!element) return;
    registry_.insert(element);
    // An entry of this address, left by this element or by one deleted before it, keeps its place in the
    // order and takes this element's name and cast.
    const auto entry =
        std::find_if(owed_.begin(), owed_.end(), [element](const owed_page& o) { return o.element == element; });
    auto* deferred = dynamic_cast<IDeferredChildrenTS*>(element);
    if (!deferred || !deferred->ChildrenOwed()) {
      if (entry != owed_.end()) owed_.erase(entry);
      return;
    }
    // Owed children are found through their dialog's name; one the registry cannot name makes them now.
    std::wstring name = element->GetName();
    if (registry_.find(name) == element) {
      if (entry == owed_.end())
        owed_.push_back(owed_page{std::move(name), element, deferred});
      else
        *entry = owed_page{std::move(name), element, deferred};
      return;
    }
    if (entry != owed_.end()) owed_.erase(entry);
    deferred->MakeOwedChildren();
  }
  void UnregisterObject(const std::wstring& name) override {
    if (this->parent_) {
      this->parent_->UnregisterObject(name);
      return;
    }
    if (IObjectTS* e = registry_.find(name)) registry_.erase(e);
  }
  IObjectTS* FindChild(const std::wstring& name) override {
    if (this->parent_) {
      MakeOwedChildren();
      return Container::FindChild(name);
    }
    if (IObjectTS* e = registry_.find(name)) return e;
    return MakeOwedUntil(&name, 0, [&] { return registry_.find(name); });
  }
  IObjectTS* FindChildByHwnd(HWND hwnd) override {
    if (this->parent_) {
      MakeOwedChildren();
      return Container::FindChildByHwnd(hwnd);
    }
    // A window is made with its element: owed children have none yet.
    return registry_.find_by_hwnd(hwnd);
  }
  IObjectTS* FindChildById(int id) override {
    if (this->parent_) {
      MakeOwedChildren();
      return Container::FindChildById(id);
    }
    if (IObjectTS* e = registry_.find_by_id(id)) return e;
    return MakeOwedUntil(nullptr, id, [&] { return registry_.find_by_id(id); });
  }
  int GetChildCount() override {
    MakeOwedChildren();
    return Container::GetChildCount();
  }
  IObjectTS* GetChildAt(int index) override {
    MakeOwedChildren();
    return Container::GetChildAt(index);
  }
  void Begin(ChildIterator& it) override {
    MakeOwedChildren();
    Container::Begin(it);
  }
  RECT GetDependRect(const std::wstring& name, int side) override {
    MakeOwedChildren();
    return Container::GetDependRect(name, side);
  }
  void CheckItem(const std::wstring& name, BOOL redraw) override {
    MakeOwedChildren();
    Container::CheckItem(name, redraw);
  }
  IPLSEngine* GetRootContext() override { return this->parent_ ? this->parent_->GetRootContext() : root_; }
  void SetLayoutState(const std::wstring& name, BOOL relayout, BOOL redraw) override {
    const LayoutStateTable& table = this->LayoutStates();
    if (table.find(name) == table.end()) return;
    MakeOwedChildren();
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
  void Show(BOOL show) override {
    if (show) MakeOwedChildren();
    CContainerWndTS<X>::Show(show);
  }
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) CContainerWndTS<X>::Create(description, TRUE);
    HWND h = this->m_hWnd;
    if (!h) return;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
    if (!(style & WS_CLIPSIBLINGS)) ::SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | WS_CLIPSIBLINGS));
    ApplyDialogStyles(h, this->GetState());
  }
  void ApplyDescription(const CParamBag& description) override {
    // Re-applied by name, children must exist first; the top makes every owed page before its registry goes.
    MakeOwedChildren();
    if (!this->parent_)
      MakeOwedUntil(
          nullptr, 0, [] { return nullptr; }, true);
    // The names read for look-ups lie in the description being replaced.
    described_.reset();
    if (&description != &this->description_) this->description_ = description;
    registry_.clear();
    owed_.clear();
    Container::ApplyDescription(this->description_);
    ApplyDialogStyles(this->m_hWnd, this->GetState());
    this->ClearLayoutStates();
    this->NoteLayoutStates(this->description_.Get(toolkit_keys::layout_states));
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
  bool DefersChildren() override { return defer_children_ && this->parent_ && !(this->GetState() & state_visible); }

  // Makes the owed pages whose descriptions may hold the name (or control identifier), oldest first, until
  // `found` gives an element; every owed page with `all`. Null when none holds it. A page gone from the
  // registry (deleted, or its name taken by another) is dropped.
  template <class F>
  IObjectTS* MakeOwedUntil(const std::wstring* name, int id, F found, bool all = false) {
    // A window going or gone takes its pages with it: nothing is made for the look-ups of its teardown.
    if (!this->m_hWnd || !::IsWindow(this->m_hWnd)) return nullptr;
    for (size_t i = 0; i < owed_.size();) {
      const owed_page& page = owed_[i];
      IDeferredChildrenTS* deferred = registry_.find(page.name) == page.element ? page.deferred : nullptr;
      if (!deferred || !deferred->ChildrenOwed()) {
        owed_.erase(owed_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (!all && !deferred->MayOwe(name, id)) {
        ++i;
        continue;
      }
      owed_.erase(owed_.begin() + static_cast<std::ptrdiff_t>(i));
      deferred->MakeOwedChildren();
      if (IObjectTS* e = found()) return e;
      // Making a page may add (its own pages) and take (look-ups of its set-up) entries: start again.
      i = 0;
    }
    return nullptr;
  }

  // The names and control identifiers a description may make below it. Children lie under key 16 of every
  // container and in the lists (key 1) of a splitter's pane bags (keys 16 to 18); reading them so from
  // every element counts too many at worst, which only makes a page early.
  struct DescribedKeys {
    // Gathered unsorted, then sorted once for the look-ups: a page holds hundreds of names, and a set would
    // make a node of each. Plain ASCII names (nearly all) are kept as the description's own bytes, which
    // the page's description keeps alive; copying each into a wide string cost more than the rest of the
    // walk. Other names are kept decoded, as the elements decode their own.
    std::vector<std::string_view> ascii_names;
    std::vector<std::wstring> other_names;
    // The bytes of ASCII names read from a list that had to be parsed, so not kept by the description.
    std::deque<std::string> parsed_names;
    std::vector<int> ids;
    void Sort() {
      std::sort(ascii_names.begin(), ascii_names.end());
      std::sort(other_names.begin(), other_names.end());
      std::sort(ids.begin(), ids.end());
    }
    static bool IsAscii(std::wstring_view name) {
      return std::all_of(name.begin(), name.end(), [](wchar_t c) { return c > 0 && c < 0x80; });
    }
    bool HasName(const std::wstring& name) const {
      if (!IsAscii(name)) return std::binary_search(other_names.begin(), other_names.end(), name);
      // ASCII bytes and ASCII characters order alike.
      const auto less = [](std::string_view bytes, std::wstring_view text) {
        return std::lexicographical_compare(bytes.begin(), bytes.end(), text.begin(), text.end(),
                                            [](char b, wchar_t c) { return static_cast<wchar_t>(b) < c; });
      };
      const auto it = std::lower_bound(ascii_names.begin(), ascii_names.end(), std::wstring_view(name), less);
      return it != ascii_names.end() && it->size() == name.size() &&
             std::equal(it->begin(), it->end(), name.begin(),
                        [](char b, wchar_t c) { return static_cast<wchar_t>(b) == c; });
    }
    // `kept`: the bytes live as long as the page's description (else they are copied).
    void AddName(const CParamValue& value, bool kept) {
      const std::string& bytes = value.GetBytes();
      if (bytes.empty()) return;
      if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return b > 0; })) {
        ascii_names.push_back(kept ? std::string_view(bytes) : std::string_view(parsed_names.emplace_back(bytes)));
      } else if (std::wstring name = value.GetWString(); !name.empty()) {
        other_names.push_back(std::move(name));
      }
    }
  };
  static void CollectDescribedList(const CParamValue& value, DescribedKeys& out, int depth, bool kept) {
    if (!value.HasBagLength() || depth > container_nesting_limit) return;
    // Read in place: every page asked holds a large part of the window's description.
    CParamBag parsed_list;
    const CParamBag& list = value.ReadBag(parsed_list);
    kept = kept && &list != &parsed_list;
    for (const auto& [key, child] : list.Values()) {
      if (!child.HasBagLength()) continue;
      CParamBag parsed;
      const CParamBag& element = child.ReadBag(parsed);
      const bool element_kept = kept && &element != &parsed;
      const auto& values = element.Values();
      if (const auto n = values.find(toolkit_keys::name); n != values.end()) out.AddName(n->second, element_kept);
      const auto id = values.find(toolkit_keys::control_id);
      out.ids.push_back(id != values.end() ? id->second.GetInt() : 0);
      CollectDescribed(element, out, depth + 1, element_kept);
    }
  }
  static void CollectDescribed(const CParamBag& element, DescribedKeys& out, int depth, bool kept) {
    constexpr int splitter_code = 32;
    const auto& values = element.Values();
    if (element.GetCode() == splitter_code) {
      for (int pane : {16, 17, 18}) {
        const auto bag = values.find(pane);
        if (bag == values.end() || !bag->second.HasBagLength()) continue;
        CParamBag parsed;
        const CParamBag& pane_bag = bag->second.ReadBag(parsed);
        const auto& pane_values = pane_bag.Values();
        if (const auto list = pane_values.find(1); list != pane_values.end())
          CollectDescribedList(list->second, out, depth + 1, kept && &pane_bag != &parsed);
      }
      return;
    }
    if (const auto list = values.find(toolkit_keys::children); list != values.end())
      CollectDescribedList(list->second, out, depth + 1, kept);
  }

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
  bool defer_children_ = false;
  // What an owed page's description may make, read at the first look-up that needs it.
  std::unique_ptr<DescribedKeys> described_;
  // Set while owed children are made: their commands are not passed up (CChildDlgTS).
  bool holding_commands_ = false;
  // Pages below a top-level dialog whose children are owed, by registered name, oldest first. Each keeps
  // its cast, made once: a look-up of a name no made element has walks them all. An entry counts while the
  // registry names its element (see RegisterObject).
  struct owed_page {
    std::wstring name;
    IObjectTS* element;
    IDeferredChildrenTS* deferred;
  };
  std::vector<owed_page> owed_;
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
  if (IsForwarded(uMsg) && !(uMsg == WM_COMMAND && holding_commands_)) {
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
