#pragma once
// CColourPopupTS: the palette window of the colour picker: the colour table in a grid of 8 columns, an
// optional "Automatic" cell above it and an optional "More Colors..." cell below it that runs the colour
// dialog. It follows the pointer and the arrow keys, reports every change of the cell under them to its
// owner (1635, a preview) and ends with an accept (1638) or a cancel (1639), each with a COLORREF. It
// keeps itself on the monitor's work area and opens above its owner when there is no room below. Made
// with new for one opening; it frees itself when its window is gone. GUI thread only.
//
// ColourDialog: the "More Colors..." dialog of one picker: the colour dialog run modally, and closed from
// outside while it runs.
#include <memory>
#include <string>

#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/framework/atl_window.h"

namespace pls {

class ColourDialog {
 public:
  explicit ColourDialog(HWND owner);
  ColourDialog(const ColourDialog&) = delete;
  ColourDialog& operator=(const ColourDialog&) = delete;

  // Runs the dialog over `owner` (the active window when null) starting at `initial`; the chosen colour,
  // or false when it was cancelled or aborted.
  bool Run(HWND owner, COLORREF initial, COLORREF& chosen);
  // Sends the dialog IDABORT when it is shown.
  void Close();
  HWND window() const { return window_; }

 private:
  static UINT_PTR CALLBACK Hook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND owner_;
  HWND window_ = nullptr;
  CHOOSECOLORW cc_{};
};

// Menus drawn flat (etched lines and frames as one-pixel lines): on systems from 5.1 that say so.
bool FlatMenusOn();

// Popup cell indexes besides the colours.
inline constexpr int cell_none = -1;
inline constexpr int cell_custom = -2;
inline constexpr int cell_default = -3;

class CColourPopupTS : public CWindowImpl<CColourPopupTS, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE, 0>> {
 public:
  static CWndClassInfo& GetWndClassInfo();

  CColourPopupTS(int x, int y, std::shared_ptr<ColourDialog> dialog, COLORREF initial, HWND owner,
                 const std::wstring& default_text, const std::wstring& custom_text, const std::wstring& extra_text);
  ~CColourPopupTS() override;

  int hot() const { return hot_; }
  int initial_cell() const { return initial_cell_; }
  COLORREF current() const { return current_; }
  RECT window_rect() const { return window_rect_; }
  // The cell's rectangle in client coordinates; empty for a cell that does not exist.
  RECT CellRect(int cell) const;
  int box() const { return box_; }
  int margin() const { return margin_; }
  // The cell an arrow key moves the hot cell to from `from`.
  int ArrowTarget(int from, int vk) const;

  BEGIN_MSG_MAP(CColourPopupTS)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_ACTIVATEAPP, OnActivateApp)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  MESSAGE_HANDLER(WM_QUERYNEWPALETTE, OnPaletteChanged)
  MESSAGE_HANDLER(WM_PALETTECHANGED, OnPaletteChanged)
  END_MSG_MAP()

  void OnFinalMessage(HWND) override { delete this; }

 private:
  void Layout();
  void KeepOnScreen(int owner_height);
  int CellAt(POINT client) const;
  bool Exists(int cell) const;
  void ChangeHot(int cell);
  void PaintCell(HDC dc, int cell);
  void End(bool accept);

  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPaletteChanged(UINT msg, WPARAM wParam, LPARAM, BOOL& handled);

  // Shared with the picker, which may be deleted while the dialog runs.
  std::shared_ptr<ColourDialog> dialog_;
  std::wstring default_text_, custom_text_, extra_text_;
  COLORREF initial_;
  COLORREF current_;
  HWND owner_;
  int hot_ = cell_none;
  int initial_cell_ = cell_none;
  bool in_dialog_ = false;
  bool ended_ = false;
  int count_ = 0;
  int columns_ = 8;
  int rows_ = 0;
  int box_ = 18;
  int margin_ = 2;
  RECT custom_rect_{}, default_rect_{}, window_rect_{}, grid_rect_{};
  SIZE text_size_{};
  HFONT font_ = nullptr;
  bool flat_ = false;
  COLORREF menu_ = 0, highlight_ = 0, hot_fill_ = 0, highlight_text_ = 0, menu_text_ = 0, initial_fill_ = 0;
};

}  // namespace pls
