/*
 * Shows a text such as "6000-10000" in two child edits and joins their texts with a dash on
 * reading. The edits are looked up by name at each use, so either may be absent.
 */
#include "console/toolkit/controls/range.h"

#include "console/toolkit/controls/edit.h"

namespace pls {

std::pair<std::wstring, std::wstring> SplitRangeValue(const std::wstring& value) {
  const size_t dash = value.find(L'-');
  if (dash == std::wstring::npos) return {};
  // "-5" gives an empty lower bound and "5"; "1-2-3" gives "1" and "2-3".
  return {value.substr(0, dash), value.substr(dash + 1)};
}

CRangeTS::CRangeTS(IContainerTS* parent, const CParamBag& description, ChildCreator creator)
    : CContainerImplTS(parent) {
  description_ = description;
  creator_ = creator;
  CObjectTS::Create(description, TRUE);
  CContainerImplTS::Create(description_, FALSE);
}

void CRangeTS::Show(BOOL show) {
  ShowWindowlessContents(children_.sequence(), show);
  CObjectTS::Show(show);
}

CEditTS* CRangeTS::LowerEdit() { return dynamic_cast<CEditTS*>(FindChild(GetName() + L"_min")); }
CEditTS* CRangeTS::UpperEdit() { return dynamic_cast<CEditTS*>(FindChild(GetName() + L"_max")); }

void CRangeTS::SetValue(const std::wstring& value, DWORD access) {
  const auto [lo, hi] = SplitRangeValue(value);
  CEditTS* lower = LowerEdit();
  CEditTS* upper = UpperEdit();
  if (lower) lower->SetText(lo.c_str());
  if (upper) upper->SetText(hi.c_str());
  for (CEditTS* e : {lower, upper})
    if (e) e->Enable(AccessAllowsChange(access));
}

std::wstring CRangeTS::GetValue() {
  CEditTS* lower = LowerEdit();
  CEditTS* upper = UpperEdit();
  // One missing edit makes the whole value empty, whereas two present but empty edits give "-".
  if (!lower || !upper) return L"";
  return lower->GetText() + L"-" + upper->GetText();
}

}  // namespace pls
