#include "pairing/png_writer.h"

#include <zlib.h>

#include <new>

namespace verdalo::pairing {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr uint8_t kBitDepth = 1;
constexpr uint8_t kColourTypePalette = 3;

void putU32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

/// Appends one chunk: length, type, data and the CRC over type and data.
void putChunk(std::string& out, const char type[4], const std::string& data) {
  putU32(out, static_cast<uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0),
                          reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
  putU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string encodePng1Bit(uint32_t width, uint32_t height, const std::vector<uint8_t>& dark) {
  // Each scanline: filter type 0 (none), then the pixels packed eight to a byte, first pixel
  // in the high bit.
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  std::string raw((stride + 1) * height, '\0');
  for (uint32_t y = 0; y < height; ++y) {
    char* line = raw.data() + y * (stride + 1) + 1;
    for (uint32_t x = 0; x < width; ++x)
      if (dark[static_cast<std::size_t>(y) * width + x]) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
  }

  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::bad_alloc();  // the buffer is large enough, so only memory can run out
  packed.resize(packedSize);

  std::string header;
  putU32(header, width);
  putU32(header, height);
  header += static_cast<char>(kBitDepth);
  header += static_cast<char>(kColourTypePalette);
  header += '\0';  // compression method: deflate
  header += '\0';  // filter method: adaptive
  header += '\0';  // no interlace
  const std::string palette("\xff\xff\xff\x00\x00\x00", 6);  // index 0 white, 1 black

  std::string png(kSignature, 8);
  putChunk(png, "IHDR", header);
  putChunk(png, "PLTE", palette);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", std::string());
  return png;
}

int qrModuleAt(int p, int span) { return p * span / kQrImagePixels; }

std::string renderQrPng(const QrGrid& grid) {
  const int span = grid.size() + 2 * kQrQuietModules;
  std::vector<uint8_t> dark(static_cast<std::size_t>(kQrImagePixels) * kQrImagePixels, 0);
  for (int y = 0; y < kQrImagePixels; ++y) {
    const int row = qrModuleAt(y, span) - kQrQuietModules;
    for (int x = 0; x < kQrImagePixels; ++x) {
      const int col = qrModuleAt(x, span) - kQrQuietModules;
      dark[static_cast<std::size_t>(y) * kQrImagePixels + x] = grid.dark(col, row) ? 1 : 0;
    }
  }
  return encodePng1Bit(kQrImagePixels, kQrImagePixels, dark);
}

}  // namespace verdalo::pairing
