// QR symbols and their PNG images, checked against an independent QR library, libpng and zbarimg.
#include <gtest/gtest.h>
#include <png.h>
#include <qrcodegen/qrcodegen.hpp>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pairing/png_writer.h"
#include "pairing/qr_code.h"
#include "../lib/ci_skip.h"

using verdalo::pairing::encodeQr;
using verdalo::pairing::QrGrid;
using verdalo::pairing::qrModuleAt;
using verdalo::pairing::renderQrPng;

namespace {

// Bytes that byte mode at level M holds in versions 1 … 40 (index 0 unused).
constexpr int kCapacityM[41] = {0,    14,   26,   42,   62,   84,   106,  122,  152,  180,  213,  251,  287,  331,
                                362,  412,  450,  504,  560,  624,  666,  711,  779,  857,  911,  997,  1059, 1125,
                                1190, 1264, 1370, 1452, 1538, 1628, 1722, 1809, 1911, 1989, 2099, 2213, 2331};

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// A pairing-address-like text of exactly n bytes.
std::string urlLike(std::size_t n, unsigned seed) {
  std::string s = "http://192.168." + std::to_string(seed % 256) + "." + std::to_string(seed * 7 % 256) + ":" +
                  std::to_string(40000 + seed) + "/?k=";
  const char hex[] = "0123456789abcdef";
  std::mt19937 rng(seed);
  while (s.size() < n) s += hex[rng() % 16];
  s.resize(n);
  return s;
}

qrcodegen::QrCode oracle(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)}, qrcodegen::QrCode::Ecc::MEDIUM,
                                           1, 40, -1, /*boostEcl=*/false);
}

// Compares our symbol with the independent library's, module by module.
void expectSameSymbol(const std::string& text, const std::string& label) {
  SCOPED_TRACE(label + ", " + std::to_string(text.size()) + " bytes");
  const auto ours = encodeQr(text);
  ASSERT_TRUE(ours.has_value());
  const qrcodegen::QrCode theirs = oracle(text);
  ASSERT_EQ(ours->version(), theirs.getVersion());
  ASSERT_EQ(ours->size(), theirs.getSize());
  EXPECT_EQ(ours->mask(), theirs.getMask());
  int differing = 0;
  for (int y = 0; y < ours->size(); ++y)
    for (int x = 0; x < ours->size(); ++x)
      if (ours->dark(x, y) != theirs.getModule(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
}

TEST(QrCode, EveryVersionAtItsCapacityBoundaryMatchesTheReferenceEncoder) {
  for (int v = 1; v <= 40; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    const std::string full = randomBytes(kCapacityM[v], 1000 + v);
    const auto grid = encodeQr(full);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->version(), v);
    EXPECT_EQ(grid->size(), 4 * v + 17);
    expectSameSymbol(full, "full");
    if (v < 40) {
      const std::string over = randomBytes(kCapacityM[v] + 1, 2000 + v);
      const auto next = encodeQr(over);
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(next->version(), v + 1);
      expectSameSymbol(over, "one over");
    }
  }
}

TEST(QrCode, ShortTextsOfEveryLengthMatchTheReferenceEncoder) {
  // Many small symbols exercise the mask choice on varied content.
  for (std::size_t n = 0; n <= 120; ++n) {
    expectSameSymbol(urlLike(n, static_cast<unsigned>(n)), "url-like");
    expectSameSymbol(randomBytes(n, static_cast<unsigned>(n) * 31 + 7), "random");
    expectSameSymbol(std::string(n, 'A'), "repeated");
    expectSameSymbol(std::string(n, '\0'), "zeros");
  }
}

TEST(QrCode, RealisticAddressesMatchTheReferenceEncoder) {
  const std::string texts[] = {
      "http://192.168.1.23:54321/?k=0123456789abcdef",
      "http://10.0.0.5:1/?k=ffffffffffffffff",
      "http://203.0.113.80/phone/?k=23456789AB",
      "https://relay.example.test:8443/phone/?k=ZZZZZZZZZZ",
      "http://127.0.0.1:65535/host",
  };
  for (const std::string& t : texts) expectSameSymbol(t, t);
}

TEST(QrCode, LongestTextThatFitsVersion40AndOneByteMoreFails) {
  const std::string longest = urlLike(verdalo::pairing::kQrMaxBytes, 99);
  ASSERT_EQ(longest.size(), 2331u);
  expectSameSymbol(longest, "longest");
  EXPECT_FALSE(encodeQr(longest + "x").has_value());
  EXPECT_THROW(oracle(longest + "x"), qrcodegen::data_too_long);
  EXPECT_FALSE(encodeQr(std::string(10000, 'a')).has_value());
}

TEST(QrCode, OutsideTheGridIsLight) {
  const auto g = encodeQr("x");
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(g->dark(0, 0));  // corner of the top-left finder
  EXPECT_FALSE(g->dark(-1, 0));
  EXPECT_FALSE(g->dark(0, -1));
  EXPECT_FALSE(g->dark(g->size(), 0));
  EXPECT_FALSE(g->dark(0, g->size()));
}

std::vector<bool> line(const std::string& bits) {
  std::vector<bool> v;
  for (char c : bits) v.push_back(c == '1');
  return v;
}

TEST(QrCode, LinePenaltyKnownAnswers) {
  struct Case {
    const char* bits;
    int penalty;
  };
  const Case cases[] = {
      {"000000000000000000000", 3 + 16},                 // one light run of 21
      {"0000", 0},                                       // runs shorter than 5 cost nothing
      {"11111", 3},                                      // a run of exactly 5
      {"010101010101", 0},
      {"000000010111010000000", 5 + 5 + 40 + 40},        // finder-like, light on both sides
      {"101110100000000000000", 40 + 40 + 3 + 9},        // at the edge: beyond the line is light
      {"000101110100001", 80},                           // the line's start counts as light
      {"1000010111010001", 40},                          // four light before, three after
      {"1000101110100001", 40},                          // three light before, four after
      {"100010111010001", 0},                            // three light on both sides
      {"10111010111010000", 40 + 40},                    // two patterns, light only at the ends
      {"000000001100111111001100000000", 6 + 6 + 4 + 40 + 40},  // the same pattern twice as wide
      {"0000000011001111110011000001", 6 + 4 + 3 + 40},          // wide, four units light on one side
      {"000000001100111111001101", 6 + 4},               // wide, light after shorter than one unit
      {"0000000011001111110011101", 6 + 4},              // wide with a ratio that is off
  };
  for (const Case& c : cases) EXPECT_EQ(verdalo::pairing::qrLinePenalty(line(c.bits)), c.penalty) << c.bits;
}

TEST(QrCode, SymbolPenaltyKnownAnswers) {
  // 21 × 21 grids: 42 lines with a run of 21 cost 19 each, 400 one-colour 2 × 2 blocks cost 3 each,
  // and 0 % or 100 % dark is nine full 5 % steps beyond 45 … 55 %.
  const auto grid = [](auto darkAt) {
    std::vector<uint8_t> m(21 * 21);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) m[y * 21 + x] = darkAt(x, y) ? 1 : 0;
    return QrGrid(1, 0, std::move(m));
  };
  EXPECT_EQ(verdalo::pairing::qrPenalty(grid([](int, int) { return false; })), 42 * 19 + 400 * 3 + 90);
  EXPECT_EQ(verdalo::pairing::qrPenalty(grid([](int, int) { return true; })), 42 * 19 + 400 * 3 + 90);
  EXPECT_EQ(verdalo::pairing::qrPenalty(grid([](int x, int y) { return (x + y) % 2 == 0; })), 0);
  // Dark rows 0 … 5 (126 of 441 modules, 28.6 %: four full steps): six dark rows and fifteen
  // light rows cost 19 each; each column has a dark run of 6 and a light run of 15; blocks
  // within the dark band (5 × 20) and within the light band (14 × 20).
  EXPECT_EQ(verdalo::pairing::qrPenalty(grid([](int, int y) { return y < 6; })),
            21 * 19 + 21 * (4 + 13) + (5 + 14) * 20 * 3 + 40);
}

TEST(QrImage, PixelToModuleMapping) {
  struct Case {
    int pixel, span, module;
  };
  const Case cases[] = {
      {0, 29, 0},    {44, 29, 3},   {45, 29, 4},    {160, 29, 14},  {319, 29, 28},  // version 1
      {100, 33, 10}, {319, 33, 32},                                                    // version 2
      {1, 185, 0},   {2, 185, 1},   {319, 185, 184}, {173, 185, 100},                  // version 40
  };
  for (const Case& c : cases)
    EXPECT_EQ(qrModuleAt(c.pixel, c.span), c.module) << "pixel " << c.pixel << " of span " << c.span;
}

// A PNG read back through libpng.
struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  std::vector<png_color> palette;
  bool hasTransparency = false;
  std::vector<std::vector<uint8_t>> indices;  // one palette index per pixel
};

struct MemoryReader {
  const std::string* data;
  std::size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->pos + n > r->data->size()) png_error(png, "read past end");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

void decodePng(const std::string& bytes, DecodedPng& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  ASSERT_NE(png, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    FAIL() << "libpng rejected the image";
  }
  png_set_read_fn(png, &reader, readFromMemory);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, &out.interlace, nullptr,
               nullptr);
  png_colorp pal = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &pal, &n) & PNG_INFO_PLTE) out.palette.assign(pal, pal + n);
  out.hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_packing(png);  // one byte per pixel, holding the palette index
  png_read_update_info(png, info);
  out.indices.assign(out.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : out.indices) png_read_row(png, row.data(), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

TEST(QrImage, IsA320PixelTwoColourPaletteImageOfTheSymbol) {
  for (const std::string& text : {std::string("http://192.168.1.23:54321/?k=0123456789abcdef"), std::string(300, 'q')}) {
    SCOPED_TRACE(text);
    const auto grid = encodeQr(text);
    ASSERT_TRUE(grid.has_value());
    DecodedPng img;
    ASSERT_NO_FATAL_FAILURE(decodePng(renderQrPng(*grid), img));
    EXPECT_EQ(img.width, 320u);
    EXPECT_EQ(img.height, 320u);
    EXPECT_EQ(img.bitDepth, 1);
    EXPECT_EQ(img.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(img.interlace, PNG_INTERLACE_NONE);
    EXPECT_FALSE(img.hasTransparency);
    ASSERT_EQ(img.palette.size(), 2u);
    EXPECT_EQ(img.palette[0].red, 255);
    EXPECT_EQ(img.palette[0].green, 255);
    EXPECT_EQ(img.palette[0].blue, 255);
    EXPECT_EQ(img.palette[1].red, 0);
    EXPECT_EQ(img.palette[1].green, 0);
    EXPECT_EQ(img.palette[1].blue, 0);

    const int span = grid->size() + 8;
    int wrong = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 320; ++x) {
        const int col = x * span / 320 - 4, row = y * span / 320 - 4;
        const bool inside = col >= 0 && row >= 0 && col < grid->size() && row < grid->size();
        const int want = inside && grid->dark(col, row) ? 1 : 0;
        if (img.indices[y][x] != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(QrImage, QuietZoneIsFourWhiteModulesAndTheFinderStartsAfterIt) {
  // Version 1 spans 29 modules with the quiet zone: module 4 starts at pixel 45.
  const auto grid = encodeQr("a");
  ASSERT_TRUE(grid.has_value());
  ASSERT_EQ(grid->version(), 1);
  DecodedPng img;
  ASSERT_NO_FATAL_FAILURE(decodePng(renderQrPng(*grid), img));
  ASSERT_EQ(img.indices.size(), 320u);
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool border = x <= 44 || y <= 44 || x >= 320 - 44 || y >= 320 - 44;
      if (border) ASSERT_EQ(img.indices[y][x], 0) << x << "," << y;
    }
  // Finder corners: top-left, top-right and bottom-left are dark, bottom-right is not a finder.
  EXPECT_EQ(img.indices[45][45], 1);
  EXPECT_EQ(img.indices[45][275], 1);
  EXPECT_EQ(img.indices[275][45], 1);
  // Module 5 (x = 56 … 66) of the finder's second ring is light.
  EXPECT_EQ(img.indices[60][60], 0);
}

// The chunks of a PNG file, in order.
struct Chunk {
  std::string type, data;
};

std::vector<Chunk> chunksOf(const std::string& png) {
  std::vector<Chunk> out;
  std::size_t p = 8;
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8 | static_cast<uint8_t>(png[at + 3]);
  };
  while (p + 12 <= png.size()) {
    const uint32_t len = u32(p);
    out.push_back({png.substr(p + 4, 4), png.substr(p + 8, len)});
    p += 12 + len;
  }
  return out;
}

TEST(QrImage, ChunksAreIhdrPlteIdatIendWithDeflateAtTheHighestLevel) {
  const auto grid = encodeQr("http://192.168.1.23:54321/?k=0123456789abcdef");
  ASSERT_TRUE(grid.has_value());
  const std::string png = renderQrPng(*grid);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const auto chunks = chunksOf(png);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, std::string("\0\0\x01\x40\0\0\x01\x40\x01\x03\0\0\0", 13));
  EXPECT_EQ(chunks[1].type, "PLTE");
  EXPECT_EQ(chunks[1].data, std::string("\xff\xff\xff\0\0\0", 6));
  EXPECT_EQ(chunks[2].type, "IDAT");
  EXPECT_EQ(chunks[3].type, "IEND");
  EXPECT_EQ(chunks[3].data, "");
  // zlib header 78 DA: deflate, 32 KiB window, compression level flag "maximum".
  ASSERT_GE(chunks[2].data.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(chunks[2].data[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(chunks[2].data[1]), 0xDA);
  // The image data is exactly what deflate at level 9 makes of the scanlines.
  std::string raw(320 * 41, '\0');
  uLongf rawLen = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                       reinterpret_cast<const Bytef*>(chunks[2].data.data()), chunks[2].data.size()),
            Z_OK);
  EXPECT_EQ(rawLen, 320u * 41u);  // 320 rows of a filter byte and 40 bytes of pixels
  std::string again(compressBound(rawLen), '\0');
  uLongf againLen = again.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(again.data()), &againLen, reinterpret_cast<const Bytef*>(raw.data()),
                      rawLen, 9),
            Z_OK);
  again.resize(againLen);
  EXPECT_EQ(again, chunks[2].data);
}

TEST(QrImage, GenericWriterPacksBitsMostSignificantFirst) {
  // 10 × 2 image: row 0 has pixels 0, 7, 8 and 9 dark; row 1 is all light.
  std::vector<uint8_t> dark(20, 0);
  dark[0] = dark[7] = dark[8] = dark[9] = 1;
  const std::string png = verdalo::pairing::encodePng1Bit(10, 2, dark);
  DecodedPng img;
  ASSERT_NO_FATAL_FAILURE(decodePng(png, img));
  ASSERT_EQ(img.width, 10u);
  ASSERT_EQ(img.height, 2u);
  const std::vector<uint8_t> row0 = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(img.indices[0].begin(), img.indices[0].begin() + 10), row0);
  EXPECT_EQ(std::vector<uint8_t>(img.indices[1].begin(), img.indices[1].begin() + 10), std::vector<uint8_t>(10, 0));
  // Scanlines as stored: filter byte 0, then 0b10000001, 0b11000000.
  const auto chunks = chunksOf(png);
  ASSERT_GE(chunks.size(), 3u);
  std::string raw(16, '\0');
  uLongf rawLen = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen,
                       reinterpret_cast<const Bytef*>(chunks[2].data.data()), chunks[2].data.size()),
            Z_OK);
  EXPECT_EQ(raw.substr(0, rawLen), std::string("\x00\x81\xC0\x00\x00\x00", 6));
}

// Runs zbarimg on the image and returns what it read, without the final line break.
std::string scan(const std::string& png) {
  char path[] = "/tmp/verdalo-qr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "<mkstemp failed>";
  close(fd);
  std::ofstream(path, std::ios::binary) << png;
  const std::string cmd = std::string(ZBARIMG) + " --raw -q " + path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(path);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(QrImage, ScannerReadsBackTheAddress) {
  if (std::string(ZBARIMG).find("NOTFOUND") != std::string::npos || access(ZBARIMG, X_OK) != 0)
    VERDALO_SKIP_OUTSIDE_CI() << "zbarimg is not installed (Debian package zbar-tools); cannot scan the images";
  const std::string texts[] = {
      "http://192.168.1.23:54321/?k=0123456789abcdef",
      "http://10.0.0.5:8080/?k=ffffffffffffffff",
      "http://203.0.113.80/phone/?k=23456789AB",
      "https://relay.example.test:8443/phone/?k=ZZZZZZZZZZ",
      "http://172.16.254.1:49152/?k=a0b1c2d3e4f50617&extra=" + std::string(80, 'x'),
  };
  for (const std::string& t : texts) {
    const auto grid = encodeQr(t);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(scan(renderQrPng(*grid)), t);
  }
}

}  // namespace
