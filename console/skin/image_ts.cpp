/*
 * Holds one decoded picture, draws it to a device context, recolours it in place and turns it into
 * an icon or a memory DC on request. A draw clips to what is visible, picks its source (the
 * picture itself, a cached stretch or a temporary part), composes in a buffer leased from the
 * calling thread and copies that to the device in one step. Stretches are cached under the
 * object's address, so code that changes the pixels must also make the cache forget them. The icon
 * and the memory DC are made once, handed out again on later calls and released by the destructor.
 */
#include "console/skin/image_ts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "console/gui/draw/kept_by_size.h"
#include "console/skin/image_pixels.h"
#include "console/skin/stretch_cache.h"

namespace pls {

// Decides how GetIcon builds the mask: from the alpha bytes when true, from black pixels when
// false.
bool IsXpOrLater = true;

namespace {

constexpr int32_t mask_alpha_threshold = 63;  // alpha above this is opaque in an icon's mask

// The negative height puts the top row first in memory, the row order the copying code here relies
// on. At 32 bits a pixel, rows are exactly width * 4 bytes with no padding.
BITMAPINFO top_down_info(int32_t width, int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A 32 bpp top-down DIB section in a memory DC: the buffer a draw composes the visible part in.
class device_buffer {
 public:
  // Any of these calls can fail, and the constructor does not report it. Callers must ask ok()
  // before using the buffer, as clear() and view() work straight on bits_.
  device_buffer(int32_t width, int32_t height) : width_(width), height_(height) {
    BITMAPINFO info = top_down_info(width, height);
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  // The bitmap has to leave the DC before it is deleted, since GDI does not delete a bitmap that
  // is still selected.
  ~device_buffer() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  device_buffer(const device_buffer&) = delete;
  device_buffer& operator=(const device_buffer&) = delete;

  bool ok() const { return bits_ != nullptr && old_ != nullptr; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int64_t pixels() const { return int64_t{width_} * height_; }
  // Black and transparent, as a new buffer is.
  void clear() { std::memset(bits_, 0, static_cast<size_t>(pixels()) * 4); }
  void read_from(HDC device, int32_t x, int32_t y) { BitBlt(dc_, 0, 0, width_, height_, device, x, y, SRCCOPY); }
  void write_to(HDC device, int32_t x, int32_t y) { BitBlt(device, x, y, width_, height_, dc_, 0, 0, SRCCOPY); }
  // The bits seen as an image buffer that does not own them.
  void view(ImageBuffer& b) {
    // GDI may batch its calls, so a BitBlt from read_from could still be pending. The flush
    // completes it before the bits are touched directly.
    GdiFlush();
    b.width = width_;
    b.height = height_;
    b.stride = width_ * 4;
    b.bits = static_cast<uint8_t*>(bits_);
  }

 private:
  int32_t width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  // The bitmap the DC was created with; null until the selection has succeeded, which is why ok()
  // tests it.
  HGDIOBJ old_ = nullptr;
  // Memory that belongs to bitmap_ and goes away with it.
  void* bits_ = nullptr;
};

// A buffer for one draw: a kept one of the size, cleared, or a new one; kept again when the draw ends.
// Pictures are drawn at every paint, mostly at sizes drawn before. Each GUI thread keeps its own.
class buffer_lease {
 public:
  buffer_lease(int32_t width, int32_t height) : buffer_(kept().take(width, height)) {
    if (buffer_)
      buffer_->clear();
    else
      buffer_ = std::make_unique<device_buffer>(width, height);
  }
  // A buffer that failed to build is dropped, so a later draw tries afresh. The sizes are read
  // first because buffer_ may already be empty once it is moved from in the call.
  ~buffer_lease() {
    if (!buffer_->ok()) return;
    const int32_t width = buffer_->width(), height = buffer_->height();
    kept().give(std::move(buffer_), width, height);
  }
  buffer_lease(const buffer_lease&) = delete;
  buffer_lease& operator=(const buffer_lease&) = delete;
  device_buffer* operator->() const { return buffer_.get(); }

 private:
  static gui::kept_by_size<device_buffer>& kept() {
    thread_local gui::kept_by_size<device_buffer> buffers(8, int64_t{1} << 20);
    return buffers;
  }
  std::unique_ptr<device_buffer> buffer_;
};

// The part (from_x, from_y, part_width x part_height) of the picture stretched to width x height;
// unwritten pixels are transparent black.
ImageBuffer stretched_part(const ImageBuffer& pixels, int32_t width, int32_t height, int32_t from_x, int32_t from_y,
                           int32_t part_width, int32_t part_height, bool smooth) {
  ImageBuffer out;
  out.recreate(part_width, part_height, 0);
  // Both stretches skip pixels that map outside the source, so without this those would hold
  // whatever the memory held.
  std::memset(out.bits, 0, static_cast<size_t>(out.stride) * out.height);
  if (smooth)
    StretchBilinearPart(pixels, out, width, height, from_x, from_y);
  else
    StretchNearestPart(pixels, out, width, height, from_x, from_y);
  return out;
}

}  // namespace

// Builds the one-bit mask CreateBitmap expects, with rows padded to 16 bits: a width of 17 takes 4
// bytes. Bits start at 1, transparent, and an opaque pixel clears its own, leftmost pixel in the
// highest bit: x = 10 is bit 0x20 of byte 1.
std::vector<uint8_t> IconMaskBits(const ImageBuffer& pixels) {
  const size_t row_bytes = (static_cast<size_t>(std::max(pixels.width, 0)) + 15) / 16 * 2;
  std::vector<uint8_t> bits(row_bytes * std::max(pixels.height, 0), 0xFF);
  for (int32_t y = 0; y < pixels.height; ++y)
    for (int32_t x = 0; x < pixels.width; ++x)
      if (pixels.pixel(x, y)[3] > mask_alpha_threshold) bits[y * row_bytes + x / 8] &= ~(0x80 >> (x % 8));
  return bits;
}

// A decode error counts as a picture that did not load, while other exceptions pass through. On
// failure the pixels are reset, so nothing half decoded remains.
CImageTS::CImageTS(IImageLoader* loader) {
  if (!loader) return;
  try {
    loaded_ = loader->Decode(pixels_, has_alpha_);
  } catch (const image_decode_error&) {
    loaded_ = false;
  }
  if (!loaded_) {
    has_alpha_ = false;
    pixels_.reset();
  }
}

// The cache entries must go with the object, or another one later built at the same address could
// be given this one's stretches.
CImageTS::~CImageTS() {
  SharedStretchCache().Forget(this);
  if (icon_) DestroyIcon(icon_);
  if (memory_dc_) {
    SelectObject(memory_dc_, previous_bitmap_);
    DeleteObject(dc_bitmap_);
    DeleteDC(memory_dc_);
  }
}

// Returns 1 when something was drawn and 0 otherwise. A negative width or height stands for the
// picture's own, and zero draws nothing.
int CImageTS::Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, bool tile, bool smooth) {
  if (width == 0 || height == 0 || !loaded_ || pixels_.empty()) return 0;
  if (width < 0) width = pixels_.width;
  if (height < 0) height = pixels_.height;
  RECT clip{};
  GetClipBox(dc, &clip);
  // Added in 64 bits and capped, so a huge width cannot wrap the right edge round to a negative
  // number.
  const RECT target{x, y, static_cast<LONG>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
                    static_cast<LONG>(std::min<int64_t>(int64_t{y} + height, INT32_MAX))};
  RECT visible{};
  if (!IntersectRect(&visible, &target, &clip)) return 0;
  const int32_t vw = visible.right - visible.left, vh = visible.bottom - visible.top;
  if (vw <= 0 || vh <= 0) return 0;

  const bool natural = width == pixels_.width && height == pixels_.height;
  ImageBuffer temporary;
  const ImageBuffer* source = &pixels_;
  int32_t source_x = x, source_y = y;
  if (!natural && !tile) {
    // A stretch the cache keeps is made once per size and then copied from at every paint. Larger ones
    // stretch only what is visible: a small picture drawn huge into a small window stays cheap.
    source = SharedStretchCache().Get(this, pixels_, width, height, smooth);
    if (!source) {
      // The temporary starts at the visible corner and not at (x, y), so the source position moves
      // there too.
      temporary = stretched_part(pixels_, width, height, visible.left - x, visible.top - y, vw, vh, smooth);
      source = &temporary;
      source_x = visible.left, source_y = visible.top;
    }
  }

  buffer_lease buffer(vw, vh);
  if (!buffer->ok()) return 0;
  // Blending needs what is already on the device. An opaque picture overwrites the whole visible
  // part, so the read is saved.
  if (has_alpha_) buffer->read_from(dc, visible.left, visible.top);
  ImageBuffer out;
  buffer->view(out);
  auto place = [&](int32_t at_x, int32_t at_y) {
    if (has_alpha_)
      BlendPixels(*source, out, at_x - visible.left, at_y - visible.top);
    else
      CopyPixels(*source, out, at_x - visible.left, at_y - visible.top);
  };
  if (natural || !tile) {
    place(source_x, source_y);
  } else {
    // Tiles from (x, y); only those that reach the visible part are laid.
    const int64_t first_col = (visible.left - int64_t{x}) / pixels_.width;
    const int64_t first_row = (visible.top - int64_t{y}) / pixels_.height;
    // With x = 10, tiles 32 wide and the visible part starting at 100, first_col is 90 / 32 = 2
    // and the first tile lies at 74, reaching across the edge. The 64-bit counters cannot overflow
    // on the last step.
    for (int64_t ty = y + first_row * pixels_.height; ty < visible.bottom; ty += pixels_.height)
      for (int64_t tx = x + first_col * pixels_.width; tx < visible.right; tx += pixels_.width)
        place(static_cast<int32_t>(tx), static_cast<int32_t>(ty));
  }
  // The device keeps no alpha of its own (its fourth byte stays 0); only blending reads a picture's.
  if (!has_alpha_)
    for (int32_t row = 0; row < out.height; ++row)
      for (int32_t col = 0; col < out.width; ++col) out.pixel(col, row)[3] = 0;
  // The bits belong to the leased buffer, so out lets go of them before it is destroyed.
  out.bits = nullptr;
  buffer->write_to(dc, visible.left, visible.top);
  return 1;
}

void CImageTS::AdjustHsb(float hue_shift, float saturation_factor, float value_factor) {
  if (!loaded_) return;
  // Cached stretches were made from the old pixels and would otherwise still be drawn.
  SharedStretchCache().Forget(this);
  AdjustHsbPixels(pixels_, hue_shift, saturation_factor, value_factor);
}

// Returns false for a name it does not know, leaving the pixels alone. Changes are made in place
// and add up: OVER applied twice multiplies saturation by 1.7 each time, up to the cap of 1.
bool CImageTS::ApplyState(const std::wstring& state) {
  if (state == L"GRAYED" || state == L"DISABLE") {
    if (!loaded_) return false;
    SharedStretchCache().Forget(this);
    GrayPixels(pixels_);
    return true;
  }
  if (state == L"OVER") {
    AdjustHsb(0.0f, 1.7f, 1.0f);
    return true;
  }
  if (state == L"PRESSED" || state == L"PRES") {
    if (!loaded_) return false;
    // In memory order, alpha last. 255 / 256 with the fraction dropped lowers each non-zero colour
    // byte by one, and full alpha falls from 255 to 199.
    const float factors[4] = {255.0f, 255.0f, 255.0f, 200.0f};
    SharedStretchCache().Forget(this);
    ScalePixels(pixels_, factors);
    AdjustHsb(0.04f, 2.0f, 1.0f);
    return true;
  }
  return false;
}

// Going stale frees the cached stretches at once; clearing the mark only sets the flag, and the
// next stretched draw asks the cache again.
void CImageTS::SetStale(bool stale) {
  stale_ = stale;
  if (stale) SharedStretchCache().Forget(this);
}

// The object keeps ownership of the icon, so callers must not destroy it. If creation fails icon_
// stays null and the next call tries again.
HICON CImageTS::GetIcon() {
  if (icon_) return icon_;
  if (!loaded_ || pixels_.empty()) return nullptr;
  const int32_t w = pixels_.width, h = pixels_.height;
  BITMAPINFO info = top_down_info(w, h);
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) return nullptr;
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(row) * w * 4, pixels_.row(row),
                static_cast<size_t>(w) * 4);
  HBITMAP mask = nullptr;
  if (IsXpOrLater) {
    const std::vector<uint8_t> mask_bits = IconMaskBits(pixels_);
    mask = CreateBitmap(w, h, 1, 1, mask_bits.data());
  } else {
    // Older systems have no alpha in icons: black is the transparent colour.
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP opaque_colour = CreateCompatibleBitmap(screen, w, h);
    mask = CreateBitmap(w, h, 1, 1, nullptr);
    HDC from = CreateCompatibleDC(screen), to_colour = CreateCompatibleDC(screen), to_mask = CreateCompatibleDC(screen);
    HGDIOBJ old_from = SelectObject(from, colour), old_colour = SelectObject(to_colour, opaque_colour),
            old_mask = SelectObject(to_mask, mask);
    for (int32_t row = 0; row < h; ++row)
      for (int32_t col = 0; col < w; ++col) {
        const COLORREF c = GetPixel(from, col, row);
        const bool transparent = (c & 0xFFFFFF) == 0;
        SetPixel(to_colour, col, row, transparent ? RGB(0, 0, 0) : c);
        // White sets the mask bit, which lets the screen show through; the colour is black there
        // so that it adds nothing.
        SetPixel(to_mask, col, row, transparent ? RGB(255, 255, 255) : RGB(0, 0, 0));
      }
    // The bitmaps are taken out of their DCs first, so that they can be deleted or passed to
    // CreateIconIndirect.
    SelectObject(from, old_from);
    SelectObject(to_colour, old_colour);
    SelectObject(to_mask, old_mask);
    DeleteDC(from), DeleteDC(to_colour), DeleteDC(to_mask), DeleteDC(screen);
    DeleteObject(colour);
    colour = opaque_colour;
  }
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  icon_ = CreateIconIndirect(&ii);
  // CreateIconIndirect makes its own copies of both bitmaps, so these have to be deleted here.
  DeleteObject(mask);
  DeleteObject(colour);
  return icon_;
}

HDC CImageTS::GetMemoryDC() {
  if (memory_dc_) return memory_dc_;
  if (!loaded_ || pixels_.empty()) return nullptr;
  BITMAPINFO info = top_down_info(pixels_.width, pixels_.height);
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  std::memset(bits, 0, static_cast<size_t>(pixels_.width) * pixels_.height * 4);
  // Members are set only once both objects exist, so a failed call leaves nothing behind and a
  // later one can try again.
  memory_dc_ = dc;
  dc_bitmap_ = bitmap;
  // Selecting must come before Draw: a new memory DC has a 1 x 1 bitmap, and the clip box would
  // cut the picture down to that.
  previous_bitmap_ = SelectObject(dc, bitmap);
  // Drawn at its own size, so no stretch is involved. A picture with alpha is blended over the
  // black set above, and its opaque white arrives as 254.
  Draw(dc, 0, 0, pixels_.width, pixels_.height, false, false);
  return memory_dc_;
}

}  // namespace pls
