#pragma once
// The progress and status elements: CProgressBarTS and CStatusBarTS wrap the standard progress and status
// bars as bare controls (their owner sends the controls' own messages); CProgressBarExTS is a picture
// progress indicator inside a child dialog, with the layout states "init", "process" and "finish" and a
// position that sets the width of its picture "progress_processing". GUI thread only.
#include <string>

#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/core/dialog.h"

namespace pls {

class CProgressBarTS : public CControlWndTS<CProgressBarTS, CProgressBarCtrlT<>> {
 public:
  CProgressBarTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {}
  ~CProgressBarTS() override = default;

  using CControlWndTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override {
    if (init_base) CControlWndTS::Create(description, TRUE);
  }
};

class CStatusBarTS : public CControlWndTS<CStatusBarTS, CStatusBarCtrlT<>> {
 public:
  CStatusBarTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {}
  ~CStatusBarTS() override = default;
};

inline constexpr wchar_t progress_processing_picture[] = L"progress_processing";

class CProgressBarExTS : public CChildDlgTS {
 public:
  CProgressBarExTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator)
      : CChildDlgTS(parent, root, description, creator) {}
  ~CProgressBarExTS() override = default;

  using CChildDlgTS::Create;
  void Create(const CParamBag& description, BOOL init_base) override;

  // 0 "init"; 1 the position to the minimum, then "process"; 2 "finish"; anything else nothing.
  void SetProgressStep(int step);
  void SetPos(unsigned pos);
  // The range; a maximum below the minimum is taken as the minimum. The position is kept inside.
  void SetRange(unsigned minimum, unsigned maximum);
  void SetProgressState(const std::wstring& name);

  unsigned GetPos() const { return position_; }
  unsigned GetMinimum() const { return minimum_; }
  unsigned GetMaximum() const { return maximum_; }

 private:
  unsigned minimum_ = 0;
  unsigned maximum_ = 0;
  unsigned position_ = 0;
};

// Makes a picture progress indicator for a container and gives it its window inside the container's window.
IObjectTS* MakeProgressBarEx(IContainerTS* parent, const CParamBag& description);

}  // namespace pls
