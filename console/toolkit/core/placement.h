#pragma once
// An element's position rule: align bits and four offsets applied to the rectangle its container offers,
// and the rectangle the last placement gave. Skin values are untrusted, so the rule computes in 64 bits and
// clamps every edge to the range a window coordinate takes. GUI thread only.
#include <cstdint>

#include "console/toolkit/core/interfaces.h"

namespace pls {

// Edges of a placed rectangle stay within this distance of 0.
inline constexpr int64_t placement_edge_limit = 32767;

// The rectangle rule alone: the placed rectangle of align bits and offsets inside a parent rectangle.
RECT PlaceRect(const RECT& parent, DWORD align, const RECT& offsets);
bool IsRectEmptyTS(const RECT& r);

class CPlacementTS : public virtual IPlacementTS {
 public:
  CPlacementTS() = default;

  void SetAlign(DWORD align) override { align_ = align; }
  DWORD GetAlign() override { return align_; }
  void SetOffsets(const RECT& offsets) override {
    offsets_ = offsets;
    placed_ = RECT{};
  }
  void SetWidth(int width) override;
  void SetHeight(int) override {}
  RECT GetOffsets() override { return offsets_; }
  void Place(const RECT& parent_rect, BOOL force) override;
  RECT GetPlacedRect() override { return placed_; }
  int GetPlacedHeight() override { return placed_.bottom - placed_.top; }
  BOOL IsSizePending() override { return (align_ & 0x100) != 0; }

 protected:
  DWORD align_ = 3;
  RECT offsets_{};
  RECT placed_{};
};

}  // namespace pls
