// The server settings page: the states of its controls, the logging level slider, choosing and opening
// the log folder, and the console's own start-up options (start with the desktop, run the local server
// as a service).
#include <filesystem>
#include <string>
#include <system_error>

#include "console/gui/base/text_codec.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"

namespace pls {

namespace {

constexpr const wchar_t* settings_bar = L"server_settings_bar";
constexpr const wchar_t* level_slider = L"server_settings_level_logging_slider";
constexpr const wchar_t* level_text = L"server_settings_num_level_loging_static";
constexpr const wchar_t* path_edit = L"server_settings_path_edit";
constexpr const wchar_t* autorun_box = L"server_settings_run_pelorin_server_consol_on_startup_chek";
constexpr const wchar_t* service_box = L"server_settings_run_pelorin_server_as_system_service_chek";
// The log folder's controls: only the local server's folder is the console's to name.
constexpr const wchar_t* log_folder_controls[] = {L"server_settings_path_static", path_edit,
                                                  L"server_settings_select_path_button",
                                                  L"server_settings_open_directory_button"};

constexpr int highest_level = 3;

bool IsDirectory(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(utf8_from_wide(path)), ec);
}

// A value control's value, "off" when it is missing.
std::wstring ValueOf(CMainDlg& dlg, const wchar_t* name) {
  auto* control = dlg.Find<ISettingsParamTS>(name);
  return control ? control->GetValue() : L"off";
}

int CALLBACK LogFolderDialogCallback(HWND dialog, UINT msg, LPARAM lParam, LPARAM data) {
  if (auto* dlg = reinterpret_cast<CMainDlg*>(data)) dlg->OnLogFolderDialogEvent(dialog, msg, lParam);
  return 0;
}

}  // namespace

void CMainDlg::ShowLoggingLevel() {
  auto* slider = Find<CSliderTS>(level_slider);
  auto* text = Find<CTextTS>(level_text);
  if (!slider || !text || !slider->GetHwnd()) return;
  const int level = slider->GetPosition();
  if (level < 0 || level > highest_level) return;
  text->SetText(Text(L"level_logging_" + std::to_wstring(level) + L"_text"));
}

void CMainDlg::ApplyServerSettingsStates() {
  ShowLoggingLevel();
  const bool local = connection_.IsLocal();
  for (const wchar_t* name : log_folder_controls)
    if (IObjectTS* control = FindChild(name)) control->Enable(local ? TRUE : FALSE);
}

void CMainDlg::ResetRunAsServiceBox() {
  const bool local = connection_.IsLocal();
  if (auto* box = Find<ISettingsParamTS>(service_box))
    box->SetValue(local && engine_ && engine_->IsServiceRunning() ? L"on" : L"off", 0);
  if (IObjectTS* box = FindChild(service_box)) box->Enable(local ? TRUE : FALSE);
}

LRESULT CMainDlg::OnLoggingSlider(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  auto* slider = Find<CSliderTS>(level_slider);
  if (slider && slider->GetHwnd() && reinterpret_cast<HWND>(lParam) == slider->GetHwnd()) {
    ShowLoggingLevel();
    if (IContainerTS* bar = GetRightBar()) bar->Relayout();
  }
  if (not_busy_) EnableServerOptionsButtons(1);
  return 0;
}

LRESULT CMainDlg::OnSelectLogFolder(WORD, WORD, HWND, BOOL&) {
  auto* edit = Find<CEditTS>(path_edit);
  if (!edit) return 0;
  const std::wstring title = Text(L"select_folder_for_log_files");
  wchar_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = m_hWnd;
  info.pszDisplayName = display_name;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
  info.lpfn = &LogFolderDialogCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
  std::wstring path;
  if (chosen) {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, buffer)) path = buffer;
    CoTaskMemFree(chosen);
  }
  browse_dialog_ = nullptr;
  // Set like typing would: the edit's change marks the page as changed.
  if (!path.empty()) edit->SetText(path.c_str());
  return 0;
}

void CMainDlg::OnLogFolderDialogEvent(HWND dialog, UINT msg, LPARAM lParam) {
  if (msg == BFFM_INITIALIZED) {
    auto* edit = Find<CEditTS>(path_edit);
    std::wstring start = edit ? edit->GetText() : std::wstring();
    // Only a folder that exists is shown first; nothing named in the field is opened to find out.
    if (!IsDirectory(start) && engine_) start = engine_->GetUserDataFolder();
    ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start.c_str()));
    browse_dialog_ = dialog;
  } else if (msg == BFFM_SELCHANGED) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
      ::SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
  }
}

LRESULT CMainDlg::OnOpenLogFolder(WORD, WORD, HWND, BOOL&) {
  // Only a folder goes to the desktop's handler: the field may name a program, which opening would run.
  auto* edit = Find<CEditTS>(path_edit);
  const std::wstring named = edit ? edit->GetText() : std::wstring();
  if (IsDirectory(named) && engine_ && engine_->ShellOpen(named)) return 0;
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  const std::wstring here = ec ? std::wstring() : wide_from_utf8(current.string());
  if (IsDirectory(here) && engine_ && engine_->ShellOpen(here)) return 0;
  if (engine_)
    engine_->ShowDialog(dialog_codes::type_error, dialog_codes::automatic_id, m_hWnd,
                        Text(L"folder_is_not_accessible"));
  return 0;
}

bool CMainDlg::ApplyStartupOptions(int page) {
  if (page != PAGE_SERVER_SETTINGS || !FindChild(settings_bar) || !engine_) return false;
  const bool autorun = ValueOf(*this, autorun_box) == L"on";
  const bool as_service = ValueOf(*this, service_box) == L"on";
  engine_->SetAutorun(autorun);
  if (!connection_.IsLocal() || as_service == engine_->IsServiceRunning()) return false;
  engine_->ShowDialog(dialog_codes::type_question, main_codes::sd_server_restart, m_hWnd,
                      Text(L"sd_question_server_restart"));
  return true;
}

}  // namespace pls
