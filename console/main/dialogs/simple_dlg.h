#pragma once
// CSimpleDlgBase: the console's skinned message, question and input box, configured by its type and the
// request bag (window message 1125): icon, message text with a link, an input box with its label, a check
// box and one to three buttons, laid out around the text and centred on the owner. A button, Enter, Esc
// or the close box re-enables the owner, hides the box and broadcasts the answer (1029/1126); the simple
// dialogs module then destroys the window. After the window's final message the box releases what it
// holds in the GUI layer (children, back buffer, loop membership) on the GUI thread and hands itself to
// the engine's action queue, whose thread deletes it; its destructor makes no GUI-layer call.
// CSimpleDlg is the about box (type 102) with its three web links.
// Made by the simple dialogs module; GUI thread only, except the final delete on the action thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/text_measure.h"
#include "console/shell/bus_codes.h"
#include "console/shell/gui_module.h"
#include "console/shell/param_bag.h"
#include "console/toolkit/core/base_dialog.h"

namespace pls {

class CTextTS;

// The window message that carries the request bag (lParam) to a new box; numbered as the module message.
inline constexpr UINT simple_dialog_show_request = MM_SHOW_SIMPLE_DIALOG;

// Element names and control ids of the simple dialog's description.
namespace simple_dlg_names {
inline constexpr const wchar_t* icon = L"picture_icon";
inline constexpr const wchar_t* text = L"multiline_text_sd";
inline constexpr const wchar_t* label = L"combo_edit_text_sd";
inline constexpr const wchar_t* combo = L"combo_sd";
inline constexpr const wchar_t* edit = L"edit_sd";
inline constexpr const wchar_t* button1 = L"but1_sd";
inline constexpr const wchar_t* button2 = L"but2_sd";
inline constexpr const wchar_t* button3 = L"but3_sd";
inline constexpr const wchar_t* check = L"checkbox_sd";
inline constexpr int text_id = 121;
inline constexpr int button1_id = 125;
inline constexpr int button2_id = 126;
inline constexpr int button3_id = 127;
inline constexpr int check_id = 128;
}  // namespace simple_dlg_names

// Button numbers GetAnswerCode takes: Esc or close box 0, Enter 1, buttons 11 to 13.
inline constexpr int answer_button_cancel = 0;
inline constexpr int answer_button_ok = 1;
inline constexpr int answer_button1 = 11;
inline constexpr int answer_button2 = 12;
inline constexpr int answer_button3 = 13;

class CSimpleDlgBase : public CBaseDlgTS, public ISelfDestroyerGUIEngine, private IDeferredRelease {
 public:
  CSimpleDlgBase(int type, int id, HWND owner, const CParamBag& description, IPLSEngine* engine);
  ~CSimpleDlgBase() override;

  int GetType() const { return type_; }
  int GetId() const { return id_; }
  HWND GetOwner() const { return owner_; }
  const CParamBag& GetAttachedBag() const { return attached_; }
  // The measurer Arrange and WrapText use; the GDI one unless a test sets another.
  void SetTextMeasurer(const ITextMeasurer* measurer) { measurer_ = measurer ? measurer : &GdiTextMeasurer(); }
  // The box has given its answer (its close report may still be on its way round the bus).
  bool answered() const { return closed_; }

  // ISelfDestroyerGUIEngine
  void DestroySelf() override { delete this; }

  // The window's restored rectangle on the screen; nothing for a null or dead handle.
  static std::optional<RECT> GetNormalWindowRect(HWND window);
  // The client rectangle; for a minimised window worked out from its restored rectangle and the frame
  // metrics. Nothing for a null or dead handle.
  static std::optional<RECT> GetClientRectangle(HWND window);

  BEGIN_MSG_MAP(CSimpleDlgBase)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialogMessage)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroyMessage)
  MESSAGE_HANDLER(simple_dialog_show_request, OnShowRequestMessage)
  MESSAGE_HANDLER(WM_COMMAND, OnCommandMessage)
  CHAIN_MSG_MAP(CBaseDlgTS)
  END_MSG_MAP()

 protected:
  virtual void OnInitDialog();
  virtual void OnDestroy() {}
  virtual void OnShowRequest(const CParamBag& bag);
  virtual void OnButton1() { Close(GetAnswerCode(answer_button1)); }
  virtual void OnButton2() { Close(GetAnswerCode(answer_button2)); }
  virtual void OnButton3() { Close(GetAnswerCode(answer_button3)); }
  virtual void OnCancel() { Close(GetAnswerCode(answer_button_cancel)); }
  virtual void OnOk() { Close(GetAnswerCode(answer_button_ok)); }
  virtual void OnCheckBox() {}
  virtual void OnTextLink();
  virtual void Arrange();
  virtual int GetAnswerCode(int button);
  virtual void ReadResult(int answer, CParamBag& bag);

  void Fill(const CParamBag& bag, int type);
  void Close(int answer);
  // Wraps the element's text to max.cx and stores it; the rectangle the wrapped text needs.
  RECT WrapText(CTextTS* element, SIZE max);
  // The window icons from the skin's default icons.
  IPLSEngine* engine() const { return engine_; }

  void OnFinalMessage(HWND window) override;
  // A question's buttons answer to their underlined letters.
  int OnPreTranslateMessage(MSG* msg) override;

 private:
  LRESULT OnInitDialogMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnShowRequestMessage(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  // IDeferredRelease: everything the box holds in the GUI layer, given back on the GUI thread once the
  // window is gone; then to the action queue.
  void ReleaseGuiResources() override;
  void HandOver() override;
  void DeleteNow() override { delete this; }

  unsigned check_shown_ = 0;
  std::optional<RECT> keep_clear_;  // on the screen
  bool closed_ = false;
  // The underlined letters of the shown question's buttons (lower case) and the buttons' control ids.
  std::vector<std::pair<wchar_t, int>> mnemonics_;
  int id_;
  int type_;
  IPLSEngine* engine_;
  CParamBag attached_;
  HWND owner_;
  const ITextMeasurer* measurer_ = &GdiTextMeasurer();
};

// The about box: the description's own layout (Arrange does nothing), answer 1 for every way out, and
// three link buttons that open the product's pages through the shell.
class CSimpleDlg : public CSimpleDlgBase {
 public:
  CSimpleDlg(int type, int id, HWND owner, const CParamBag& description, IPLSEngine* engine);

  BEGIN_MSG_MAP(CSimpleDlg)
  MESSAGE_HANDLER(WM_COMMAND, OnAboutCommand)
  CHAIN_MSG_MAP(CSimpleDlgBase)
  END_MSG_MAP()

  static constexpr int link_blog = 1622;
  static constexpr int link_help = 1623;
  static constexpr int link_home = 1624;

 protected:
  void OnShowRequest(const CParamBag& bag) override;
  void Arrange() override {}
  int GetAnswerCode(int button) override;

 private:
  LRESULT OnAboutCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
};

}  // namespace pls
