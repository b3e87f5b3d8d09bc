/*
 * Turns typed member calls into synchronous window messages and casts the replies back to the
 * types callers expect. The templates add no data of their own: the window handle and SendMessage
 * come from TBase, so the same members can sit on a plain CWindow or on another window class. All
 * state lives in the control, and failures come back as the control's own codes, such as -1 or
 * null, without being translated. GetWndClassName supplies the window class for code that creates
 * or superclasses the control. The aliases after the templates fix TBase to CWindow for ordinary
 * use.
 */
#pragma once
// Thin wrappers of the standard controls: a CWindow with the control's messages as members.
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/framework/atl_window.h"

template <class TBase = CWindow>
class CButtonT : public TBase {
 public:
  // Not explicit, so a bare HWND converts to a wrapper where one is expected; the default leaves
  // it without a window.
  CButtonT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"BUTTON"; }
  // The this-> is required: TBase is a template parameter, so its members are not found by an
  // unqualified name.
  int GetCheck() const { return static_cast<int>(this->SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) const { this->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // A combination of bits (check state, pushed, focus), so test it with the BST_ masks rather than
  // for equality.
  UINT GetState() const { return static_cast<UINT>(this->SendMessage(BM_GETSTATE)); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) const { this->SendMessage(BM_SETSTYLE, style, redraw); }
  // Acts like a user's click, so the parent receives BN_CLICKED before this returns.
  void Click() const { this->SendMessage(BM_CLICK); }
};

template <class TBase = CWindow>
class CEditT : public TBase {
 public:
  CEditT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"EDIT"; }
  // 0 and -1 select all the text; a start of -1 removes the selection.
  void SetSel(int start, int end) const { this->SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
  // Start in the low word, end in the high word: a selection from 2 to 5 gives 0x00050002.
  // Positions above 65535 do not fit in this form.
  DWORD GetSel() const { return static_cast<DWORD>(this->SendMessage(EM_GETSEL)); }
  // Without a selection the text goes in at the caret. By default the change cannot be undone.
  void ReplaceSel(LPCWSTR text, BOOL undo = FALSE) const {
    this->SendMessage(EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(text));
  }
  // Limits what the user can enter; text already present, or set by the program, is not cut.
  void LimitText(int max) const { this->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  BOOL SetReadOnly(BOOL read_only = TRUE) const {
    return static_cast<BOOL>(this->SendMessage(EM_SETREADONLY, read_only));
  }
};

template <class TBase = CWindow>
class CStaticT : public TBase {
 public:
  CStaticT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"STATIC"; }
  // Returns the icon shown before, or null, so that a caller who owns it can destroy it.
  HICON SetIcon(HICON icon) const {
    return reinterpret_cast<HICON>(this->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
};

template <class TBase = CWindow>
class CListBoxT : public TBase {
 public:
  CListBoxT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"LISTBOX"; }
  // Returns the new index or a negative error. In a sorted list the index need not be the last
  // one.
  int AddString(LPCWSTR s) const {
    return static_cast<int>(this->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
  }
  int GetCount() const { return static_cast<int>(this->SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(this->SendMessage(LB_GETCURSEL)); }
  // -1 clears the selection, and the control then answers LB_ERR although nothing failed. The
  // parent gets no selection notification for changes made this way.
  int SetCurSel(int i) const { return static_cast<int>(this->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
  void ResetContent() const { this->SendMessage(LB_RESETCONTENT); }
  // Returns the number of entries left, not the index. Later entries move down by one, so delete
  // from the end when looping.
  int DeleteString(int i) const { return static_cast<int>(this->SendMessage(LB_DELETESTRING, static_cast<WPARAM>(i))); }
  int GetTextLen(int i) const { return static_cast<int>(this->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i))); }
  // Entry i's text; empty when there is no such entry.
  std::wstring GetText(int i) const {
    const int n = GetTextLen(i);
    if (n < 0) return {};
    // LB_GETTEXT also writes a terminator, which the reported length leaves out: a 3-character
    // entry needs a buffer of 4, cut back to 3 below.
    std::wstring t(static_cast<size_t>(n) + 1, L'\0');
    this->SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<size_t>(n));
    return t;
  }
};

template <class TBase = CWindow>
class CComboBoxT : public TBase {
 public:
  CComboBoxT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return L"COMBOBOX"; }
  int AddString(LPCWSTR s) const {
    return static_cast<int>(this->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
  }
  int GetCount() const { return static_cast<int>(this->SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(this->SendMessage(CB_GETCURSEL)); }
  // As in the list box, -1 clears the selection and returns CB_ERR, and no selection notification
  // is sent.
  int SetCurSel(int i) const { return static_cast<int>(this->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
  void ResetContent() const { this->SendMessage(CB_RESETCONTENT); }
  // Unlike AddString this does not sort, even in a sorted combo box. An index of -1 appends.
  int InsertString(int i, LPCWSTR s) const {
    return static_cast<int>(this->SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
  }
  int DeleteString(int i) const { return static_cast<int>(this->SendMessage(CB_DELETESTRING, static_cast<WPARAM>(i))); }
  // The first entry equal to s (case-insensitive) after `after` (-1: from the start), or CB_ERR.
  int FindStringExact(int after, LPCWSTR s) const {
    return static_cast<int>(
        this->SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
  }
  // Matches entries that begin with s, where FindStringExact needs the whole text, and also
  // selects the match. The search wraps round to the start; CB_ERR leaves the selection unchanged.
  int SelectString(int after, LPCWSTR s) const {
    return static_cast<int>(
        this->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(s)));
  }
  int GetLBTextLen(int i) const { return static_cast<int>(this->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i))); }
  // Entry i's text; empty when there is no such entry.
  std::wstring GetLBText(int i) const {
    // Same scheme as the list box: a negative length means no such entry, and the buffer has one
    // extra character for the terminator.
    const int n = GetLBTextLen(i);
    if (n < 0) return {};
    std::wstring t(static_cast<size_t>(n) + 1, L'\0');
    this->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<size_t>(n));
    return t;
  }
  DWORD GetEditSel() const { return static_cast<DWORD>(this->SendMessage(CB_GETEDITSEL)); }
  // Both positions travel as 16-bit words. An end of -1 becomes 0xFFFF, which the control reads as
  // the end of the text.
  BOOL SetEditSel(int start, int end) const {
    return static_cast<BOOL>(this->SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end)));
  }
  BOOL GetDroppedState() const { return static_cast<BOOL>(this->SendMessage(CB_GETDROPPEDSTATE)); }
  void ShowDropDown(BOOL show = TRUE) const { this->SendMessage(CB_SHOWDROPDOWN, show); }
  // Sets the least width of the list in pixels; the list is never narrower than the combo box
  // itself. Returns the resulting width or CB_ERR.
  int SetDroppedWidth(int width) const {
    return static_cast<int>(this->SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width)));
  }
};

using CButton = CButtonT<>;
using CEdit = CEditT<>;
using CStatic = CStaticT<>;
using CListBox = CListBoxT<>;
using CComboBox = CComboBoxT<>;

template <class TBase = CWindow>
class CTreeViewCtrlT : public TBase {
 public:
  CTreeViewCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return WC_TREEVIEWW; }
  // Returns null on failure. The handle is the only way to name the item in later calls.
  HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert) const {
    return reinterpret_cast<HTREEITEM>(this->SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
  }
  // Takes the item's whole subtree with it, so handles of its descendants become invalid too.
  // TVI_ROOT empties the tree.
  BOOL DeleteItem(HTREEITEM item) const {
    return static_cast<BOOL>(this->SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL Expand(HTREEITEM item, UINT code = TVE_EXPAND) const {
    return static_cast<BOOL>(this->SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
  }
  // TVGN_CARET makes this a real selection change, with its notifications to the parent; a null
  // item clears the selection.
  BOOL SelectItem(HTREEITEM item) const {
    return static_cast<BOOL>(this->SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
  }
  // The navigation getters below all go through this one message and differ only in the relation
  // code. Null means there is no such item, which is what ends a walk over siblings.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(this->SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  UINT GetItemState(HTREEITEM item, UINT mask) const {
    return static_cast<UINT>(this->SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
  }
  // The caller fills in hItem and mask first, and for text also the buffer and its size; the
  // control writes only the fields that mask asks for.
  BOOL GetItem(TVITEMW* item) const {
    return static_cast<BOOL>(this->SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  UINT GetCount() const { return static_cast<UINT>(this->SendMessage(TVM_GETCOUNT)); }
  // Returns the previous colour. A value of -1 stands for the system window colour, both here and
  // in GetBkColor.
  COLORREF SetBkColor(COLORREF colour) const {
    return static_cast<COLORREF>(this->SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour)));
  }
  COLORREF GetBkColor() const { return static_cast<COLORREF>(this->SendMessage(TVM_GETBKCOLOR)); }
};

template <class TBase = CWindow>
class CListViewCtrlT : public TBase {
 public:
  CListViewCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return WC_LISTVIEWW; }
  int GetItemCount() const { return static_cast<int>(this->SendMessage(LVM_GETITEMCOUNT)); }
  BOOL DeleteAllItems() const { return static_cast<BOOL>(this->SendMessage(LVM_DELETEALLITEMS)); }
  // Creates the row only, so iSubItem must be 0; the other cells are filled with SetItemText. Use
  // the returned index, since a sorted list may place the row elsewhere; -1 means failure.
  int InsertItem(const LVITEMW* item) const {
    return static_cast<int>(this->SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
  }
  int InsertColumn(int index, const LVCOLUMNW* column) const {
    return static_cast<int>(
        this->SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
  }
  // The text of one cell, at most `max` characters with the terminator.
  int GetItemText(int item, int sub_item, LPWSTR text, int max) const {
    // The row goes in wParam and this message reads only the sub-item and buffer fields, so the
    // zeroed mask does no harm.
    LVITEMW lv{};
    lv.iSubItem = sub_item;
    lv.pszText = text;
    lv.cchTextMax = max;
    return static_cast<int>(
        this->SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
  }
  BOOL SetItemText(int item, int sub_item, LPCWSTR text) const {
    LVITEMW lv{};
    lv.iSubItem = sub_item;
    // LVITEMW serves reading and writing alike and so has a non-const pointer; the set message
    // only reads the text.
    lv.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        this->SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv)));
  }
  // With the default mask of 0 the style replaces all the extended bits. Otherwise only bits in
  // mask change: LVS_EX_FULLROWSELECT as both arguments adds that style and keeps the rest.
  // Returns the previous style.
  DWORD SetExtendedListViewStyle(DWORD style, DWORD mask = 0) const {
    return static_cast<DWORD>(this->SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, static_cast<LPARAM>(style)));
  }
  DWORD GetExtendedListViewStyle() const { return static_cast<DWORD>(this->SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
};

template <class TBase = CWindow>
class CRichEditCtrlT : public TBase {
 public:
  CRichEditCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return RICHEDIT_CLASSW; }
  void LimitText(LONG max) const { this->SendMessage(EM_EXLIMITTEXT, 0, max); }
  // CHARRANGE holds full 32-bit positions, so selections past 65535 work here, unlike the packed
  // result of CEditT::GetSel. 0 and -1 select everything.
  void SetSel(LONG start, LONG end) const {
    CHARRANGE r{start, end};
    this->SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
  }
  CHARRANGE GetSel() const {
    CHARRANGE r{0, 0};
    this->SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  DWORD GetEventMask() const { return static_cast<DWORD>(this->SendMessage(EM_GETEVENTMASK)); }
};

template <class TBase = CWindow>
class CAnimateCtrlT : public TBase {
 public:
  CAnimateCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return ANIMATE_CLASSW; }
  BOOL Open(LPCWSTR clip) const {
    return static_cast<BOOL>(this->SendMessage(ACM_OPENW, 0, reinterpret_cast<LPARAM>(clip)));
  }
  // The frame numbers are packed into 16 bits each. A last frame of -1 means the end of the clip,
  // and a repeat of -1 plays it until stopped.
  BOOL Play(UINT from, UINT to, UINT repeat) const {
    return static_cast<BOOL>(this->SendMessage(ACM_PLAY, repeat, MAKELPARAM(from, to)));
  }
  BOOL Stop() const { return static_cast<BOOL>(this->SendMessage(ACM_STOP)); }
  // Opening a null clip is how the control unloads the current one.
  BOOL Close() const { return Open(nullptr); }
  BOOL IsPlaying() const { return static_cast<BOOL>(this->SendMessage(ACM_ISPLAYING)); }
};

template <class TBase = CWindow>
class CProgressBarCtrlT : public TBase {
 public:
  CProgressBarCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return PROGRESS_CLASSW; }
  void SetRange32(int low, int high) const { this->SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
  // Returns the position before the change, not the new one.
  int SetPos(int pos) const { return static_cast<int>(this->SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(this->SendMessage(PBM_GETPOS)); }
};

template <class TBase = CWindow>
class CStatusBarCtrlT : public TBase {
 public:
  CStatusBarCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return STATUSCLASSNAMEW; }
  // Despite the name, widths holds the right edge of each part in client coordinates, and -1
  // reaches to the end of the bar. {100, 250, -1} gives parts of 100 and 150 pixels and then the
  // rest.
  BOOL SetParts(int count, const int* widths) const {
    return static_cast<BOOL>(
        this->SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(widths)));
  }
  // The parameter also carries drawing flags above the part index; a plain index draws the normal
  // sunken border.
  BOOL SetText(int part, LPCWSTR text) const {
    return static_cast<BOOL>(this->SendMessage(SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text)));
  }
};

using CTreeViewCtrl = CTreeViewCtrlT<>;
using CListViewCtrl = CListViewCtrlT<>;
using CRichEditCtrl = CRichEditCtrlT<>;
using CAnimateCtrl = CAnimateCtrlT<>;
using CProgressBarCtrl = CProgressBarCtrlT<>;
using CStatusBarCtrl = CStatusBarCtrlT<>;

// The value controls: trackbar, up-down and IP address.
template <class TBase = CWindow>
class CTrackBarCtrlT : public TBase {
 public:
  CTrackBarCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return TRACKBAR_CLASSW; }
  int GetPos() const { return static_cast<int>(this->SendMessage(TBM_GETPOS)); }
  // The redraw flag goes in wParam and the position in lParam, the reverse of the progress bar's
  // layout.
  void SetPos(int pos, BOOL redraw = TRUE) const { this->SendMessage(TBM_SETPOS, redraw, pos); }
  int GetRangeMin() const { return static_cast<int>(this->SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(this->SendMessage(TBM_GETRANGEMAX)); }
  // Both ends are cut to 16 bits by the packing, so larger ranges do not survive this call.
  void SetRange(int low, int high, BOOL redraw = TRUE) const {
    this->SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(low, high));
  }
  // Takes effect only for a trackbar created with TBS_FIXEDLENGTH.
  void SetThumbLength(int length) const { this->SendMessage(TBM_SETTHUMBLENGTH, static_cast<WPARAM>(length)); }
  int GetThumbLength() const { return static_cast<int>(this->SendMessage(TBM_GETTHUMBLENGTH)); }
  void GetThumbRect(RECT* r) const { this->SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
  void GetChannelRect(RECT* r) const { this->SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(r)); }
};

template <class TBase = CWindow>
class CUpDownCtrlT : public TBase {
 public:
  CUpDownCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return UPDOWN_CLASSW; }
  // 16 bits each: the high word carries the lower end, the low word the upper end.
  void SetRange(int lower, int upper) const {
    // The masks drop the sign extension: SetRange(-5, 10) sends 0xFFFB000A, and the control reads
    // each half as a signed 16-bit number. An upper end below the lower one is valid and reverses
    // the arrows.
    this->SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper & 0xFFFF, lower & 0xFFFF));
  }
  // Returns the ends at full width through the references, so it also reports ranges too large for
  // SetRange.
  void GetRange32(int& lower, int& upper) const {
    this->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  }
  int SetPos(int pos) const { return static_cast<int>(this->SendMessage(UDM_SETPOS, 0, pos)); }
  // When error is given, the control stores FALSE there on success and nonzero on failure, for
  // instance when the buddy's text is not a valid number. Without it a failed read cannot be told
  // from a real position.
  int GetPos32(BOOL* error = nullptr) const {
    return static_cast<int>(this->SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
  }
  HWND GetBuddy() const { return reinterpret_cast<HWND>(this->SendMessage(UDM_GETBUDDY)); }
  // Returns the previous buddy, or null if there was none.
  HWND SetBuddy(HWND buddy) const {
    return reinterpret_cast<HWND>(this->SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy)));
  }
};

template <class TBase = CWindow>
class CIPAddressCtrlT : public TBase {
 public:
  CIPAddressCtrlT(HWND h = nullptr) : TBase(h) {}
  static LPCWSTR GetWndClassName() { return WC_IPADDRESSW; }
  // The number of fields that hold a value; the address with the first field in the high byte.
  int GetAddress(DWORD* address) const {
    return static_cast<int>(this->SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(address)));
  }
  // Fields 1, 2, 3 and 4 are passed as 0x01020304, the same layout GetAddress returns.
  void SetAddress(DWORD address) const { this->SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
  void ClearAddress() const { this->SendMessage(IPM_CLEARADDRESS); }
  // True only while all the fields are empty, as after ClearAddress; a field holding 0 counts as
  // filled.
  BOOL IsBlank() const { return static_cast<BOOL>(this->SendMessage(IPM_ISBLANK)); }
  // Fields count from 0 to 3. A larger number moves the focus to the first blank field, or to the
  // first field when none is blank.
  void SetFieldFocus(int field) const { this->SendMessage(IPM_SETFOCUS, static_cast<WPARAM>(field)); }
};

using CTrackBarCtrl = CTrackBarCtrlT<>;
using CUpDownCtrl = CUpDownCtrlT<>;
using CIPAddressCtrl = CIPAddressCtrlT<>;
