/*
 * Builds a dialog from a template held in code and paints its colour-band child window.
 * Constructing a gallery_dialog registers the template, and building that template registers the
 * swatch's window class, so both exist before Create needs them. WM_INITDIALOG then adds the menu
 * bar and sample text. OK, Cancel and Exit all destroy the window, and WM_DESTROY frees the menu
 * and may end the message loop.
 */
#include "tools/gallery/gallery.h"

namespace pls::gallery {
namespace {

constexpr COLORREF bands[] = {RGB(200, 30, 30), RGB(30, 160, 60), RGB(30, 60, 200), RGB(240, 200, 40)};

LRESULT CALLBACK swatch_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  int n = static_cast<int>(std::size(bands));
  for (int i = 0; i < n; ++i) {
    // Each band ends on the same expression that starts the next, so rounding leaves no gap: a
    // width of 202 gives edges 0, 50, 101, 151 and 202.
    RECT band{r.left + (r.right - r.left) * i / n, r.top, r.left + (r.right - r.left) * (i + 1) / n, r.bottom};
    HBRUSH b = CreateSolidBrush(bands[i]);
    FillRect(dc, &band, b);
    DeleteObject(b);
  }
  EndPaint(h, &ps);
  return 0;
}

void register_template() {
  static const pls::gui::dialog_template t{
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
      0,
      20,
      20,
      220,
      140,
      L"Layer gallery",
      L"Tahoma",
      8,
      {
          {L"STATIC", L"Name:", 0xFFFF, WS_VISIBLE, 0, 8, 10, 40, 10},
          {L"EDIT", L"", name_edit_id, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 50, 8, 160, 12},
          {L"STATIC", L"Note:", 0xFFFF, WS_VISIBLE, 0, 8, 28, 40, 10},
          {L"EDIT", L"", note_edit_id, WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, 50, 26, 160, 12},
          {swatch_class(), L"", swatch_id, WS_VISIBLE | WS_BORDER, 0, 8, 48, 202, 50},
          {L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 104, 116, 50, 14},
          {L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 160, 116, 50, 14},
      }};
  static const pls::gui::resource_entry entries[] = {{RT_DIALOG, MAKEINTRESOURCEW(gallery_dialog::IDD), &t, sizeof t}};
  // The static initialiser runs the registration once, however many dialogs are constructed; the
  // comma expression only supplies a value to store.
  static const bool done = (pls::gui::register_resources(L"", entries, 1), true);
  (void)done;
}

}  // namespace

LPCWSTR register_gallery_class(LPCWSTR name, WNDPROC proc, LPCWSTR cursor, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.lpszClassName = name;
  // CS_GLOBALCLASS lets the dialog find the class by name alone, without a matching module handle.
  wc.style = CS_GLOBALCLASS | style;
  RegisterClassExW(&wc);
  return name;
}

LPCWSTR swatch_class() {
  // The bands scale with the client width, so a resize has to repaint the whole window, not just
  // the uncovered part.
  static const LPCWSTR name =
      register_gallery_class(L"pls_gallery_swatch", swatch_proc, IDC_HAND, CS_HREDRAW | CS_VREDRAW);
  return name;
}

gallery_dialog::gallery_dialog() { register_template(); }

LRESULT gallery_dialog::on_init(UINT, WPARAM, LPARAM, BOOL&) {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, exit_command, L"E&xit");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  SetMenu(m_hWnd, bar);
  // The bar takes its height from the client area: grow the window to keep the template's layout.
  RECT r;
  GetWindowRect(&r);
  SetWindowPos(nullptr, 0, 0, r.right - r.left, r.bottom - r.top + GetSystemMetrics(SM_CYMENU),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetDlgItemTextW(m_hWnd, name_edit_id, L"Lobby");
  return TRUE;
}

LRESULT gallery_dialog::on_destroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // DestroyMenu is recursive, so the File popup goes with the bar.
  if (HMENU bar = GetMenu(m_hWnd)) DestroyMenu(bar);
  if (quit_on_destroy) PostQuitMessage(0);
  // Leaves the message to the default handling as well.
  handled = FALSE;
  return 0;
}

LRESULT gallery_dialog::on_close(WORD, WORD, HWND, BOOL&) {
  DestroyWindow();
  return 0;
}

}  // namespace pls::gallery
