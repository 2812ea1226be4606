// libFuzzer entry point: any text up to the version-40 limit becomes a QR symbol equal to an
// independent encoder's, and its PNG, read back by a reader of our own, shows exactly that symbol.
#include <qrcodegen/qrcodegen.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/png_reader.h"
#include "pairing/png_writer.h"
#include "pairing/qr_code.h"

using namespace verdalo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto grid = pairing::encodeQr(text);
  if (size > pairing::kQrMaxBytes) {
    if (grid) std::abort();  // beyond version 40 there is no symbol
    return 0;
  }
  if (!grid) std::abort();

  // The symbol: the same version, mask and modules as the reference encoder's.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const auto theirs = qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                        qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
  if (grid->version() != theirs.getVersion() || grid->mask() != theirs.getMask()) std::abort();
  for (int y = 0; y < grid->size(); ++y)
    for (int x = 0; x < grid->size(); ++x)
      if (grid->dark(x, y) != theirs.getModule(x, y)) std::abort();

  // The image: 320 × 320, white then black, every pixel the colour of its module.
  const auto img = fuzz::readPng1Bit(pairing::renderQrPng(*grid));
  if (!img || img->width != 320 || img->height != 320) std::abort();
  if (img->palette != std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0}) std::abort();
  const int span = grid->size() + 2 * pairing::kQrQuietModules;
  for (int py = 0; py < 320; ++py) {
    const int row = pairing::qrModuleAt(py, span) - pairing::kQrQuietModules;
    for (int px = 0; px < 320; ++px) {
      const int col = pairing::qrModuleAt(px, span) - pairing::kQrQuietModules;
      if ((img->index[py * 320 + px] != 0) != grid->dark(col, row)) std::abort();
    }
  }
  // Read the grid back from the image: module m starts at the first pixel p with p × span ≥ m × 320
  // (every module is at least one pixel wide), and that pixel must show the symbol's module.
  for (int row = 0; row < span; ++row)
    for (int col = 0; col < span; ++col) {
      const int cx = (col * 320 + span - 1) / span, cy = (row * 320 + span - 1) / span;
      const bool dark = img->index[cy * 320 + cx] != 0;
      if (dark != grid->dark(col - pairing::kQrQuietModules, row - pairing::kQrQuietModules)) std::abort();
    }
  return 0;
}
