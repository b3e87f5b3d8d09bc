#pragma once
// The sides of a skinned button and their state faces. A side (the uncheck side of every button, the check
// side of check boxes and radios) holds a caption, a tooltip and four faces: normal, over, pressed and
// disabled. A face is a list of skin pictures drawn once into its own surface per size and copied from
// there until the next size change. The button owns its sides, a side its caption, tooltip and faces.
// GUI thread only.
#include <memory>
#include <string>
#include <vector>

#include "console/shell/param_bag.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/tooltip.h"

namespace pls {

class CButtonTS;

// Face states; the check side adds 0x10.
inline constexpr DWORD face_normal = 1;
inline constexpr DWORD face_over = 2;
inline constexpr DWORD face_pressed = 4;
inline constexpr DWORD face_disabled = 8;
inline constexpr DWORD face_check_side = 0x10;

class CBtnStateFace {
 public:
  // `pictures` is the face's list of picture descriptions (no list: a face without pictures). With
  // `at_first_use` they are made when the face is first drawn or asked for one (see MakePictures).
  CBtnStateFace(CButtonTS* owner, DWORD state, CParamValue pictures, bool at_first_use);
  ~CBtnStateFace();
  CBtnStateFace(const CBtnStateFace&) = delete;
  CBtnStateFace& operator=(const CBtnStateFace&) = delete;

  // A changed rectangle: the pictures are placed in it and a surface of its size is made by the next Draw;
  // the face is drawn again on the next Draw in any case. An empty rectangle changes nothing.
  void Resize(const RECT& rect);
  void Draw(HDC dc, const RECT& rect);

  CPictureTS* GetPicture(const std::wstring& name);
  DWORD state() const { return state_; }
  bool dirty() const { return dirty_; }
  // The surface's DC: none until the face is first drawn.
  HDC surface() const { return dc_; }
  // The surface's bitmap: none until the face is first drawn, the last size's until it is drawn again.
  HBITMAP bitmap() const { return bitmap_; }
  size_t picture_count() {
    MakePictures();
    return order_.size();
  }

 private:
  CButtonTS* owner_;
  DWORD state_;
  // A surface for rect_ (made in place of one of another size).
  void MakeSurface();
  // The pictures, made and placed in rect_: most over, pressed and disabled faces are never drawn, and each
  // picture looks its image up.
  void MakePictures();

  // Whether the face draws through a surface of its own (made on its first draw at a size).
  bool keeps_surface_;
  bool dirty_ = true;
  bool surface_stale_ = false;
  RECT rect_{};
  HDC dc_ = nullptr;
  HGDIOBJ initial_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  CParamValue pictures_;  // the descriptions, until MakePictures
  bool pictures_made_ = false;
  std::vector<std::unique_ptr<CPictureTS>> order_;
};

class CBtnCheckState {
 public:
  explicit CBtnCheckState(BOOL check_side) : check_side_(check_side) {}
  virtual ~CBtnCheckState() { Clear(); }
  CBtnCheckState(const CBtnCheckState&) = delete;
  CBtnCheckState& operator=(const CBtnCheckState&) = delete;

  // Reads the side from six keys from `first_key`: caption, tooltip, then the normal, over, pressed and
  // disabled picture lists.
  void Load(CButtonTS* owner, const CParamBag& description, int first_key);
  virtual void Place(const RECT& rect);
  // Paints the side; on return `rect` is the focus rectangle when the side frames its caption.
  void Draw(HDC dc, RECT& rect);
  CPictureTS* GetStateImage(int state, const std::wstring& name) const;
  void CreateTooltip(HWND button);
  void ActivateTooltip(BOOL active);
  void DestroyTooltip();
  void Clear();

  CTextTS* caption() const { return caption_.get(); }
  CToolTipTS* tooltip() const { return tooltip_.get(); }
  CBtnStateFace* face(int index) const { return index >= 0 && index < 4 ? faces_[index].get() : nullptr; }
  BOOL check_side() const { return check_side_; }

 private:
  BOOL check_side_;
  CButtonTS* owner_ = nullptr;
  std::unique_ptr<CTextTS> caption_;
  std::unique_ptr<CToolTipTS> tooltip_;
  std::unique_ptr<CBtnStateFace> faces_[4];
};

}  // namespace pls
