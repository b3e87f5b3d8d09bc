#pragma once
// What one statistics or state push sets in the main window. A text that changes is drawn again where it
// stands; the window is laid out again only when an element was shown or hidden or a text that sizes
// itself changed its size, so a push that changes only texts costs no layout. Lives for one push on the
// GUI thread.
#include <string>
#include <vector>

namespace pls {

class CMainDlg;
class CTextTS;

class CPushChanges {
 public:
  explicit CPushChanges(CMainDlg& dlg) : dlg_(dlg) {}
  CPushChanges(const CPushChanges&) = delete;
  CPushChanges& operator=(const CPushChanges&) = delete;

  void SetText(const wchar_t* name, const std::wstring& text);
  void Show(const wchar_t* name, bool on);
  // Lays the window out, or draws the changed texts again.
  void Finish();

 private:
  CMainDlg& dlg_;
  bool layout_ = false;
  std::vector<CTextTS*> changed_;
};

}  // namespace pls
