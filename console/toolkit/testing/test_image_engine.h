#pragma once
// An image engine for toolkit tests: pictures are registered by name with a size and two colours (a fill
// and a one-pixel frame, so that 1:1, tiled and scaled drawing look different), every draw and every
// FillClipped call is recorded, and fills are done by the real engine's blended fill. GUI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/skin/image_engine.h"

namespace pls::testing {

struct picture_draw {
  std::wstring name;
  int x, y, width, height;
  bool tile, smooth;
};

struct clipped_fill {
  int x, y, width, height;
  uint32_t colour;
};

class test_image_engine;

class test_picture final : public IImageTS {
 public:
  test_picture(test_image_engine* owner, std::wstring name, int width, int height, COLORREF fill, COLORREF frame)
      : owner_(owner), name_(std::move(name)), width_(width), height_(height), fill_(fill), frame_(frame) {}
  int Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, bool tile, bool smooth) override;
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  void AdjustHsb(float, float, float) override {}
  std::wstring GetHsbGroup() const override { return group_; }
  void SetHsbGroup(const std::wstring& name) override { group_ = name; }
  HICON GetIcon() override { return nullptr; }
  HDC GetMemoryDC() override { return nullptr; }

 private:
  void paint_cell(HDC dc, int x, int y, int w, int h);

  test_image_engine* owner_;
  std::wstring name_;
  int width_, height_;
  COLORREF fill_, frame_;
  std::wstring group_;
};

class test_image_engine final : public IImageEngine {
 public:
  test_image_engine() : real_(nullptr) {}

  // A picture of that name; GetImage answers null for names never added.
  test_picture* add(const std::wstring& name, int width, int height, COLORREF fill, COLORREF frame);
  test_picture* add(const std::wstring& name, int width, int height, COLORREF fill) {
    return add(name, width, height, fill, fill);
  }

  const std::vector<std::wstring>& requests() const { return requests_; }
  void clear_records() {
    requests_.clear();
    draws_.clear();
    fills_.clear();
  }
  std::vector<picture_draw>& draws() { return draws_; }
  std::vector<clipped_fill>& fills() { return fills_; }

  IImageTS* GetImage(const std::wstring& path) override;
  int ExtractZipEntry(const std::string&, const std::wstring&, std::string&) override { return 0; }
  int ExtractZipFileEntry(const std::wstring&, const std::wstring&, std::string&) override { return 0; }
  int ExtractZipEntryToFile(const std::string&, const std::wstring&, const std::wstring&) override { return 0; }
  int ExtractZipFileEntryToFile(const std::wstring&, const std::wstring&, const std::wstring&) override { return 0; }
  int32_t GetSingleNumberedEntry(const std::string&) override { return -1; }
  int ExtractXmlFromZip(const std::string&, std::string&) override { return 0; }
  int SetSkinArchive(const std::string&, std::string&, int) override { return 0; }
  void SetSkinFolder(const std::wstring&, int) override {}
  // The file a skin path stands for: what resolve() was told, else empty.
  std::wstring ResolvePicturePath(const std::wstring& path) override {
    auto it = resolved_.find(path);
    return it == resolved_.end() ? std::wstring() : it->second;
  }
  void resolve(const std::wstring& path, const std::wstring& file) { resolved_[path] = file; }
  int ReadSkinEntry(const std::wstring&, std::string&) override { return 0; }
  void SetDataFolder(const std::wstring&) override {}
  void AddHsbGroup(const std::wstring&, float, float, float) override {}
  void RemoveHsbGroup(const std::wstring&) override {}
  void ClearHsbGroups() override {}
  void SetHsbGroup(const std::wstring&, float, float, float) override {}
  void GetHsbGroup(const std::wstring&, float& h, float& s, float& v) override { h = 0, s = 1, v = 1; }
  int FillClipped(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) override;

 private:
  friend class test_picture;
  CImageEngine real_;
  std::map<std::wstring, std::wstring> resolved_;
  std::map<std::wstring, std::unique_ptr<test_picture>> pictures_;
  std::vector<std::wstring> requests_;
  std::vector<picture_draw> draws_;
  std::vector<clipped_fill> fills_;
};

}  // namespace pls::testing
