#pragma once
// One loaded skin picture and what controls do with it: draw it (natural, tiled, stretched, blended by
// its alpha), turn it into a control state's picture, adjust its colours, and give it as an icon or a
// memory DC. The image engine makes and owns every picture; controls keep pointers. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "console/gui/draw/win_draw.h"
#include "console/skin/image_buffer.h"
#include "console/skin/png_loader.h"

namespace pls {

// What controls see of a picture. The engine destroys pictures through their own type.
class IImageTS {
 public:
  // Width or height below 0: the picture's own. 1 when something was drawn.
  virtual int Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, bool tile, bool smooth) = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual void AdjustHsb(float hue_shift, float saturation_factor, float value_factor) = 0;
  virtual std::wstring GetHsbGroup() const = 0;
  virtual void SetHsbGroup(const std::wstring& name) = 0;
  // Made on first use and kept by the picture; null when the picture is not loaded.
  virtual HICON GetIcon() = 0;
  virtual HDC GetMemoryDC() = 0;

 protected:
  ~IImageTS() = default;
};

// True when the system is of the generation whose icons carry alpha (version 5.1 or later); the image
// engine sets it when it is made, GetIcon reads it.
extern bool IsXpOrLater;

// The 1-bit mask of an icon made from the pixels: rows padded to whole 16-bit words, a bit set (transparent)
// unless the pixel's alpha is above 63, most significant bit first.
std::vector<uint8_t> IconMaskBits(const ImageBuffer& pixels);

class CImageTS final : public IImageTS {
 public:
  // Decodes at once; a loader that fails (or none) leaves the picture not loaded.
  explicit CImageTS(IImageLoader* loader);
  ~CImageTS();
  CImageTS(const CImageTS&) = delete;
  CImageTS& operator=(const CImageTS&) = delete;

  int Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, bool tile, bool smooth) override;
  int32_t GetWidth() const override { return loaded_ ? pixels_.width : 0; }
  int32_t GetHeight() const override { return loaded_ ? pixels_.height : 0; }
  void AdjustHsb(float hue_shift, float saturation_factor, float value_factor) override;
  std::wstring GetHsbGroup() const override { return group_; }
  void SetHsbGroup(const std::wstring& name) override { group_ = name; }
  HICON GetIcon() override;
  HDC GetMemoryDC() override;

  // "GRAYED"/"DISABLE", "OVER", "PRESSED"/"PRES" (exact names); false for any other name, and for the
  // states that need pixels when the picture is not loaded.
  bool ApplyState(const std::wstring& state);

  bool IsLoaded() const { return loaded_; }
  bool HasAlpha() const { return has_alpha_; }
  bool IsStale() const { return stale_; }
  // A stale picture is replaced at its next look-up; its stretches are of no more use.
  void SetStale(bool stale);
  const ImageBuffer& Pixels() const { return pixels_; }

 private:
  HICON icon_ = nullptr;
  HDC memory_dc_ = nullptr;
  HGDIOBJ previous_bitmap_ = nullptr;
  HBITMAP dc_bitmap_ = nullptr;
  ImageBuffer pixels_;
  bool has_alpha_ = false;
  bool loaded_ = false;
  bool stale_ = false;
  std::wstring group_;
};

}  // namespace pls
