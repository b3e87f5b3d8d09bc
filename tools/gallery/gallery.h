#pragma once
// A test dialog that shows the GUI layer at work: a menu bar, static text, edits, buttons and a child
// window painted in colour bands, so a person (or the X11 test) can look at real windows.
#include "console/gui/framework/dialog_impl.h"
#include "console/gui/menus/win_menus.h"

namespace pls::gallery {

constexpr int swatch_id = 50;
constexpr int name_edit_id = 51;
constexpr int note_edit_id = 52;
constexpr UINT exit_command = 40001;

class gallery_dialog : public CDialogImpl<gallery_dialog> {
 public:
  enum { IDD = 3001 };
  gallery_dialog();
  BEGIN_MSG_MAP(gallery_dialog)
  MESSAGE_HANDLER(WM_INITDIALOG, on_init)
  MESSAGE_HANDLER(WM_DESTROY, on_destroy)
  COMMAND_ID_HANDLER(IDOK, on_close)
  COMMAND_ID_HANDLER(IDCANCEL, on_close)
  COMMAND_ID_HANDLER(exit_command, on_close)
  END_MSG_MAP()

  // Quit the thread's loop when the dialog goes away (the program's main dialog).
  bool quit_on_destroy = false;

 private:
  LRESULT on_init(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT on_destroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT on_close(WORD, WORD, HWND, BOOL&);
};

// Registers a global class for one of the gallery's own windows (once per call) and returns its name.
LPCWSTR register_gallery_class(LPCWSTR name, WNDPROC proc, LPCWSTR cursor, UINT style);

// The class of the colour-band window ("pls_gallery_swatch"), registered on first use.
LPCWSTR swatch_class();

}  // namespace pls::gallery
