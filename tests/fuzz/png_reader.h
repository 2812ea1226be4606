// A reader for the two-colour palette PNGs the program writes, independent of the writer and
// of any image library: chunk walk with CRC checks, zlib inflate, scanline unfiltering.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::fuzz {

/// A decoded 1-bit image: one entry per pixel, row by row, 1 for palette index 1.
struct BitImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> palette;  ///< RGB triples
  std::vector<std::uint8_t> index;
};

inline std::uint32_t readBE32(std::string_view s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

/// The Paeth predictor of the PNG filter type 4.
inline int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

/// Decodes a non-interlaced palette PNG of bit depth 1; nullopt on any structural fault.
inline std::optional<BitImage> readPng1Bit(std::string_view png) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!png.starts_with(kSignature)) return std::nullopt;
  BitImage img;
  std::string idat;
  bool sawHeader = false, sawEnd = false;
  std::size_t at = kSignature.size();
  while (at + 12 <= png.size() && !sawEnd) {
    const std::uint32_t len = readBE32(png, at);
    if (len > png.size() - at - 12) return std::nullopt;
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view data = png.substr(at + 8, len);
    const std::uint32_t crc = readBE32(png, at + 8 + len);
    const auto* typeAndData = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    if (crc32(0, typeAndData, len + 4) != crc) return std::nullopt;
    if (type == "IHDR") {
      if (len != 13 || sawHeader) return std::nullopt;
      img.width = readBE32(data, 0);
      img.height = readBE32(data, 4);
      // bit depth 1, colour type 3 (palette), compression 0, filter 0, no interlace
      if (data.substr(8) != std::string_view("\x01\x03\x00\x00\x00", 5)) return std::nullopt;
      sawHeader = true;
    } else if (type == "PLTE") {
      img.palette.assign(data.begin(), data.end());
    } else if (type == "IDAT") {
      idat.append(data);
    } else if (type == "IEND") {
      sawEnd = true;
    }
    at += 12 + len;
  }
  if (!sawHeader || !sawEnd || at != png.size()) return std::nullopt;
  if (img.width == 0 || img.height == 0 || img.width > 4096 || img.height > 4096) return std::nullopt;
  const std::size_t stride = (img.width + 7) / 8;
  std::vector<std::uint8_t> raw((stride + 1) * img.height);
  uLongf rawLen = raw.size();
  if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      rawLen != raw.size()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> prev(stride, 0), cur(stride);
  img.index.resize(std::size_t(img.width) * img.height);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* line = &raw[y * (stride + 1)];
    const std::uint8_t filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // With one byte per "pixel" unit for filtering at bit depth 1, the left neighbour is the previous byte.
      const int a = i ? cur[i - 1] : 0, b = prev[i], c = i ? prev[i - 1] : 0;
      const int x = line[1 + i];
      int v;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + (a + b) / 2; break;
        case 4: v = x + paeth(a, b, c); break;
        default: return std::nullopt;
      }
      cur[i] = std::uint8_t(v);
    }
    for (std::uint32_t px = 0; px < img.width; ++px) {
      img.index[std::size_t(y) * img.width + px] = (cur[px / 8] >> (7 - px % 8)) & 1;
    }
    prev.swap(cur);
  }
  return img;
}

}  // namespace verdalo::fuzz
