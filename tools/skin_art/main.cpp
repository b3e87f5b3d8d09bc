// skin_art: the pictures and the clip of the console's built-in skin, drawn in code, and the resource
// table that builds the skin and language archives into the program.
//   skin_art draw SKIN.xml OUTDIR     every PNG the skin document names (its path attributes), the status
//                                     pictures the language's "statuses" pattern names, and main/animate.avi
//   skin_art embed OUT.cpp TYPE NAME FILE [TYPE NAME FILE...]
//                                     a resource table of the program holding the files' bytes
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct rgba {
  uint8_t r, g, b, a;
};

rgba mix(rgba x, rgba y, double t) {
  auto m = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(std::lround(p + (q - p) * t)); };
  return {m(x.r, y.r), m(x.g, y.g), m(x.b, y.b), m(x.a, y.a)};
}

class picture {
 public:
  picture(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w * h), rgba{0, 0, 0, 0}) {}
  int w() const { return w_; }
  int h() const { return h_; }
  void set(int x, int y, rgba c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<size_t>(y * w_ + x)] = c;
  }
  void fill(int x0, int y0, int x1, int y1, rgba c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  // A vertical gradient from `top` to `bottom`.
  void gradient(rgba top, rgba bottom) {
    for (int y = 0; y < h_; ++y) fill(0, y, w_, y + 1, mix(top, bottom, h_ > 1 ? double(y) / (h_ - 1) : 0));
  }
  void frame(rgba c) {
    fill(0, 0, w_, 1, c);
    fill(0, h_ - 1, w_, h_, c);
    fill(0, 0, 1, h_, c);
    fill(w_ - 1, 0, w_, h_, c);
  }
  void disc(double cx, double cy, double r, rgba c) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d <= r - 0.5)
          set(x, y, c);
        else if (d < r + 0.5)
          set(x, y, rgba{c.r, c.g, c.b, static_cast<uint8_t>(c.a * (r + 0.5 - d))});
      }
  }
  void cross(int inset, rgba c) {
    for (int i = inset; i < w_ - inset; ++i) {
      int j = i * h_ / w_;
      set(i, j, c);
      set(i, h_ - 1 - j, c);
      set(i + 1, j, c);
      set(i + 1, h_ - 1 - j, c);
    }
  }
  std::string png() const {
    std::string raw;
    for (int y = 0; y < h_; ++y) {
      raw.push_back('\0');
      for (int x = 0; x < w_; ++x) {
        const rgba& p = px_[static_cast<size_t>(y * w_ + x)];
        raw += {char(p.r), char(p.g), char(p.b), char(p.a)};
      }
    }
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 9);
    packed.resize(packed_size);
    std::string ihdr;
    put_be(ihdr, static_cast<uint32_t>(w_));
    put_be(ihdr, static_cast<uint32_t>(h_));
    ihdr += {8, 6, 0, 0, 0};  // 8-bit RGBA, no interlace
    std::string out("\x89PNG\r\n\x1a\n", 8);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
  }

 private:
  static void put_be(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  }
  static void chunk(std::string& out, const char* type, const std::string& data) {
    put_be(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_be(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  }
  int w_, h_;
  std::vector<rgba> px_;
};

const rgba navy{0x1d, 0x3f, 0x6e, 0xff}, sky{0xd8, 0xe6, 0xf5, 0xff}, white{0xff, 0xff, 0xff, 0xff},
    grey{0x9a, 0xa0, 0xa8, 0xff}, green{0x2e, 0xa0, 0x4a, 0xff}, red{0xd0, 0x30, 0x30, 0xff},
    amber{0xe8, 0xa8, 0x20, 0xff}, blue{0x2a, 0x6c, 0xd0, 0xff}, violet{0x8a, 0x4c, 0xc8, 0xff};

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The colour a name suggests: state words first, then a stable colour of its own.
rgba colour_of(const std::string& name) {
  if (has(name, "error") || has(name, "_r_") || has(name, "_r16") || has(name, "ban") || has(name, "kick")) return red;
  if (has(name, "_on") || has(name, "enable") || has(name, "_g_") || has(name, "16g")) return green;
  if (has(name, "off") || has(name, "disable") || has(name, "empty")) return grey;
  if (has(name, "_y_") || has(name, "gold") || has(name, "lock") || has(name, "warning") || has(name, "crown"))
    return amber;
  if (has(name, "female") || has(name, "_b_") || has(name, "16b")) return violet;
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return {static_cast<uint8_t>(0x40 + h % 0x90), static_cast<uint8_t>(0x40 + (h >> 8) % 0x90),
          static_cast<uint8_t>(0x40 + (h >> 16) % 0x90), 0xff};
}

// Draws the picture a skin path names; its size follows from the name.
picture draw(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder == "popup") {
    if (name == "popup_up") {
      picture p(25, 23);
      p.gradient(blue, navy);
      p.disc(12.5, 11.5, 6, white);
      return p;
    }
    if (name.rfind("popup_close", 0) == 0) {
      picture p(14, 14);
      rgba face = name == "popup_close_over"      ? mix(red, white, 0.2)
                  : name == "popup_close_press"   ? mix(red, navy, 0.4)
                  : name == "popup_close_disable" ? grey
                                                  : red;
      p.fill(0, 0, 14, 14, face);
      p.frame(navy);
      p.cross(3, white);
      return p;
    }
    // The frame's nine pieces, 8 by 8: a dark outer edge on the sides that face outwards.
    picture p(8, 8);
    p.fill(0, 0, 8, 8, sky);
    int row = name[6] - '0', col = name[8] - '0';
    if (row == 1) p.fill(0, 0, 8, 2, navy);
    if (row == 3) p.fill(0, 6, 8, 8, navy);
    if (col == 1) p.fill(0, 0, 2, 8, navy);
    if (col == 3) p.fill(6, 0, 8, 8, navy);
    return p;
  }
  if (name.rfind("default_icon_", 0) == 0) {
    int n = std::stoi(name.substr(13));
    picture p(n, n);
    p.disc(n / 2.0, n / 2.0, n / 2.0 - 0.5, navy);
    p.disc(n / 2.0, n / 2.0, n / 3.0, sky);
    p.disc(n / 2.0, n / 2.0, n / 6.0, blue);
    return p;
  }
  if (name == "warning_icon" || name == "error_icon" || name == "question_icon") {
    picture p(32, 32);
    p.disc(16, 16, 15, name == "warning_icon" ? amber : name == "error_icon" ? red : blue);
    if (name == "question_icon") {
      // A question mark: the hook's top, its right side, the bend back to the middle, the stem, the dot.
      p.fill(11, 6, 21, 9, white);
      p.fill(10, 8, 13, 12, white);
      p.fill(19, 8, 22, 15, white);
      p.fill(15, 14, 21, 17, white);
      p.fill(14, 16, 18, 20, white);
    } else {
      p.fill(14, 7, 18, 20, white);
    }
    p.fill(14, 23, 18, 27, white);
    return p;
  }
  if (name == "up_bg" || name == "down_bg") {
    picture p(8, name == "up_bg" ? 40 : 30);
    p.gradient(name == "up_bg" ? blue : sky, navy);
    return p;
  }
  if (name == "server_48") {
    // A server cabinet: three drive bays with a green light each.
    picture p(48, 48);
    p.fill(8, 2, 40, 46, navy);
    for (int bay = 0; bay < 3; ++bay) {
      p.fill(11, 6 + bay * 13, 37, 16 + bay * 13, mix(sky, blue, 0.3));
      p.fill(31, 9 + bay * 13, 35, 13 + bay * 13, green);
    }
    return p;
  }
  if (name == "splitter_bg") {
    picture p(6, 8);
    p.fill(0, 0, 6, 8, sky);
    p.fill(2, 0, 4, 8, grey);
    return p;
  }
  if (name == "slider_bg") {
    // The slider draws its channel picture at its own size from its corner: as long as the skin's one
    // slider (200 by 22), a sunken groove along the trackbar's channel (8 pixels in from each end) at
    // the middle of the thumb's picture.
    picture p(200, 22);
    p.fill(8, 11, 192, 15, sky);
    p.fill(8, 11, 192, 12, grey);
    p.fill(8, 11, 9, 15, grey);
    p.fill(8, 14, 192, 15, white);
    p.fill(191, 11, 192, 15, white);
    return p;
  }
  if (name == "slider_thumb") {
    picture p(10, 18);
    p.gradient(white, sky);
    p.frame(navy);
    return p;
  }
  if (name.rfind("password_strength_", 0) == 0) {
    int level = name.back() - '0';
    picture p(80, 8);
    p.fill(0, 0, 80, 8, rgba{0xe0, 0xe0, 0xe0, 0xff});
    rgba c = level < 2 ? red : level < 3 ? amber : green;
    for (int i = 0; i <= level; ++i) p.fill(i * 16 + 1, 1, i * 16 + 15, 7, c);
    return p;
  }
  if (folder == "base" && (name.rfind("button", 0) == 0 || name.rfind("tab", 0) == 0)) {
    // Faces of push buttons and tabs, scaled to the button ("autoresize" in the skin): a vertical gradient
    // with a light top edge and a darker bottom edge, and no side edges, so it looks the same at every width.
    const bool tab = name.rfind("tab", 0) == 0, on = has(name, "_on"), disabled = has(name, "disable"),
               over = has(name, "over"), pressed = has(name, "pres");
    rgba top{0xfd, 0xfe, 0xff, 0xff}, bottom{0xe2, 0xea, 0xf4, 0xff}, edge{0x9c, 0xae, 0xc6, 0xff};
    if (on) top = {0xd6, 0xe6, 0xfb, 0xff}, bottom = {0xa8, 0xc7, 0xf0, 0xff}, edge = {0x2a, 0x5c, 0xa8, 0xff};
    if (over) top = mix(top, white, 0.5), bottom = mix(bottom, sky, 0.6), edge = mix(edge, blue, 0.5);
    if (pressed) std::swap(top, bottom);
    if (disabled) top = {0xf6, 0xf6, 0xf6, 0xff}, bottom = {0xea, 0xea, 0xea, 0xff}, edge = {0xc8, 0xc8, 0xc8, 0xff};
    picture p(4, 24);
    p.gradient(top, bottom);
    p.fill(0, 0, 4, 1, mix(top, white, 0.7));
    p.fill(0, 22, 4, 24, edge);
    if (tab && on) p.fill(0, 21, 4, 22, edge);
    return p;
  }
  if (folder == "base" && name.rfind("check", 0) == 0) {
    picture p(14, 14);
    p.fill(0, 0, 14, 14, has(name, "disable") ? rgba{0xe8, 0xe8, 0xe8, 0xff} : has(name, "over") ? sky : white);
    p.frame(has(name, "disable") ? grey : navy);
    if (has(name, "_on")) p.fill(4, 4, 10, 10, has(name, "disable") ? grey : navy);
    return p;
  }
  // Icons of the tray animation, the room tree, menus, gifts and users: 16 by 16.
  picture p(16, 16);
  // The room kind of a local room's row: every room this server hosts is of the one kind, so the row
  // shows nothing there rather than a second circle beside its state.
  if (folder == "room_list" && name.rfind("room_pro", 0) == 0) return p;
  rgba c = colour_of(name);
  if (folder == "animate_login" || folder == "animate_loading") {
    int step = 0;
    for (char ch : name)
      if (ch >= '0' && ch <= '9') step = step * 10 + (ch - '0');
    p.disc(8, 8, 7.5, navy);
    double angle = step * 0.7;
    p.disc(8 + 4.5 * std::cos(angle), 8 + 4.5 * std::sin(angle), 2.5,
           has(name, "disable")  ? grey
           : has(name, "enable") ? green
                                 : white);
    return p;
  }
  if (folder == "statuses_") {
    // state<kind>0<badge><camera>: a head in the kind's colour, a badge dot, a camera mark.
    rgba kind = name[5] == '1' ? blue : name[5] == '2' ? violet : green;
    p.disc(8, 5, 3.5, kind);
    p.disc(8, 14, 6, kind);
    if (name[7] != '0') p.disc(13, 3, 2.5, name[7] == '4' ? amber : green);
    if (name[8] == '1') p.fill(0, 10, 5, 14, navy);
    return p;
  }
  p.disc(8, 8, 7, c);
  p.disc(8, 8, 3, mix(c, white, 0.6));
  return p;
}

void put_le(std::string& s, uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
std::string riff_chunk(const char* id, const std::string& data) {
  std::string out(id, 4);
  put_le(out, static_cast<uint32_t>(data.size()));
  out += data;
  if (data.size() % 2) out.push_back('\0');
  return out;
}
std::string riff_list(const char* type, const std::string& data) {
  std::string body(type, 4);
  body += data;
  return riff_chunk("LIST", body);
}

// The progress clip, small and uncompressed: a ring of ten dots in the skin's blue, 32 by 32, 24-bit; each
// of its ten frames lights the next dot and lets the ones behind it fade, one turn a second.
std::string animate_avi() {
  const int w = 32, h = 32, frames = 10, dots = 10, frame_bytes = w * h * 3;
  std::string avih;
  for (uint32_t v : {100000u, uint32_t(frame_bytes * 10), 0u, 0x10u /* has index */, uint32_t(frames), 0u, 1u,
                     uint32_t(frame_bytes), uint32_t(w), uint32_t(h), 0u, 0u, 0u, 0u})
    put_le(avih, v);
  std::string strh("vidsDIB ", 8);
  for (uint32_t v : {0u, 0u, 0u, 1u, 10u, 0u, uint32_t(frames), uint32_t(frame_bytes), 0xFFFFFFFFu, 0u})
    put_le(strh, v);
  put_le(strh, 0, 2), put_le(strh, 0, 2), put_le(strh, w, 2), put_le(strh, h, 2);
  std::string strf;
  for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) put_le(strf, v);
  put_le(strf, 1, 2), put_le(strf, 24, 2);
  for (uint32_t v : {0u, uint32_t(frame_bytes), 0u, 0u, 0u, 0u}) put_le(strf, v);
  std::string hdrl = riff_chunk("avih", avih) + riff_list("strl", riff_chunk("strh", strh) + riff_chunk("strf", strf));
  std::string movi, idx1;
  uint32_t offset = 4;
  for (int f = 0; f < frames; ++f) {
    std::string pixels;
    const rgba background{0xf2, 0xf4, 0xf7, 0xff}, blue{0x2a, 0x6c, 0xd0, 0xff};
    for (int y = h - 1; y >= 0; --y)  // a DIB's rows run bottom up
      for (int x = 0; x < w; ++x) {
        rgba c = background;
        for (int d = 0; d < dots; ++d) {
          const double angle = d * 2 * M_PI / dots - M_PI / 2;
          const double distance = std::hypot(x + 0.5 - 16 - 12 * std::cos(angle), y + 0.5 - 16 - 12 * std::sin(angle));
          const double cover = std::clamp(2.9 - distance, 0.0, 1.0);  // a dot of radius 2.4, its edge smoothed
          if (cover <= 0) continue;
          const int age = (f - d + dots) % dots;  // 0: the dot lit in this frame
          const rgba dot = mix(blue, background, 0.75 * age / (dots - 1));
          c = mix(background, dot, cover);
        }
        pixels += std::string{char(c.b), char(c.g), char(c.r)};
      }
    std::string c = riff_chunk("00db", pixels);
    idx1 += "00db";
    put_le(idx1, 0x10), put_le(idx1, offset), put_le(idx1, static_cast<uint32_t>(pixels.size()));
    offset += static_cast<uint32_t>(c.size());
    movi += c;
  }
  std::string body("AVI ", 4);
  body += riff_list("hdrl", hdrl) + riff_list("movi", movi) + riff_chunk("idx1", idx1);
  return riff_chunk("RIFF", body);
}

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

int draw_all(const std::string& skin_path, const std::filesystem::path& out_dir) {
  std::ifstream in(skin_path, std::ios::binary);
  std::string skin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (skin.empty()) {
    std::fprintf(stderr, "skin_art: cannot read %s\n", skin_path.c_str());
    return 1;
  }
  std::set<std::string> paths;
  static const std::regex attribute(R"re(path="([^"]+)")re");
  for (auto it = std::sregex_iterator(skin.begin(), skin.end(), attribute); it != std::sregex_iterator(); ++it) {
    std::string p = (*it)[1];
    std::replace(p.begin(), p.end(), '\\', '/');
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    paths.insert(p);
  }
  // The user tree's status pictures: kinds 1 to 3, badges 0, 1 and 4, with and without the camera mark.
  for (char kind : {'1', '2', '3'})
    for (char badge : {'0', '1', '4'})
      for (char camera : {'0', '1'})
        paths.insert(std::string("statuses_/state") + kind + '0' + badge + camera + ".png");
  for (const std::string& p : paths) {
    bool ok = true;
    if (p.ends_with(".png"))
      ok = write_file(out_dir / p, draw(p).png());
    else if (p.ends_with(".avi"))
      ok = write_file(out_dir / p, animate_avi());
    if (!ok) {
      std::fprintf(stderr, "skin_art: cannot write %s\n", (out_dir / p).c_str());
      return 1;
    }
  }
  return 0;
}

std::string id_expr(const std::string& word) {
  bool digits = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? "MAKEINTRESOURCEW(" + word + ")" : "L\"" + word + "\"";
}

int embed(const std::string& out_path, const std::vector<std::string>& triples) {
  std::ostringstream arrays, rows;
  for (size_t i = 0; i + 2 < triples.size(); i += 3) {
    std::ifstream in(triples[i + 2], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return 1;
    if (bytes.empty()) {
      std::fprintf(stderr, "skin_art: %s is empty or missing\n", triples[i + 2].c_str());
      return 1;
    }
    arrays << "const unsigned char data_" << i << "[] = {";
    for (size_t b = 0; b < bytes.size(); ++b) {
      if (b % 24 == 0) arrays << "\n";
      arrays << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ",";
    }
    arrays << "};\n";
    rows << "    {" << id_expr(triples[i]) << ", " << id_expr(triples[i + 1]) << ", data_" << i << ", sizeof data_" << i
         << "},\n";
  }
  std::string text =
      "// Generated by skin_art embed; do not edit.\n#include \"console/gui/base/resources.h\"\n\n"
      "namespace {\n" +
      arrays.str() + "\nconst pls::gui::resource_entry entries[] = {\n" + rows.str() +
      "};\nconst pls::gui::resource_registrar registrar(L\"\", entries, sizeof entries / sizeof entries[0]);\n"
      "}  // namespace\n";
  return write_file(out_path, text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "draw") return draw_all(args[1], args[2]);
  if (args.size() >= 5 && args[0] == "embed" && (args.size() - 2) % 3 == 0)
    return embed(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  std::fprintf(stderr, "usage: skin_art draw SKIN.xml OUTDIR | skin_art embed OUT.cpp TYPE NAME FILE...\n");
  return 2;
}
