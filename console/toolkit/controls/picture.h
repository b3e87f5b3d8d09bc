#pragma once
// Windowless pictures drawn into their container's back buffer: a skin picture (1:1, tiled or scaled), a
// level that shows one of a list of pictures, and a picture copied from a device context. Pictures come
// from the image engine of the root context and belong to it. GUI thread only.
#include <string>
#include <vector>

#include "console/skin/image_ts.h"
#include "console/toolkit/core/object.h"

namespace pls {

class CPictureTS : public CObjectTS {
 public:
  CPictureTS(IContainerTS* parent, const CParamBag& description);

  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  void Draw(HDC dc, int dx, int dy) override;

  void SetPath(const std::wstring& path);
  std::wstring GetPath() const { return path_; }
  void SetFilter(const std::wstring& filter);
  std::wstring GetFilter() const { return filter_; }
  void SetHsbGroup(const std::wstring& group);
  std::wstring GetHsbGroup() const { return group_; }
  // The name the image engine is asked for: path, then "#" filter, then "#" group.
  std::wstring PictureName() const;
  IImageTS* GetImage() const { return picture_; }

 private:
  // Offsets of -1 along the sides the alignment fixes take the picture's width or height.
  void ResolveOwnSize();

  std::wstring path_;
  std::wstring filter_;
  std::wstring group_;
  IImageTS* picture_ = nullptr;
};

class CLevelTS : public CObjectTS {
 public:
  CLevelTS(IContainerTS* parent, const CParamBag& description);

  void Create(const CParamBag& description, BOOL init_base) override;
  void Draw(HDC dc, int dx, int dy) override;

  void SetLevel(unsigned level);
  unsigned GetLevel() const { return level_; }
  const std::vector<std::wstring>& Pictures() const { return pictures_; }

 private:
  std::vector<std::wstring> pictures_;
  unsigned level_ = 0;
  IImageTS* picture_ = nullptr;
};

class CPictureHDCTS : public CObjectTS {
 public:
  CPictureHDCTS(IContainerTS* parent, const CParamBag& description);
  ~CPictureHDCTS() override;

  void Create(const CParamBag& description, BOOL init_base) override;
  void Draw(HDC dc, int dx, int dy) override;

  void SetPicture(HDC source, int cx, int cy);
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

 private:
  void Release();

  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace pls
