// PNG images: a generic two-colour writer and the QR code rendering served to the host page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pairing/qr_code.h"

namespace verdalo::pairing {

/// Side of a rendered QR image, in pixels.
inline constexpr int kQrImagePixels = 320;
/// Light modules drawn around the symbol on every side.
inline constexpr int kQrQuietModules = 4;

/// Encodes a two-colour palette PNG (bit depth 1, palette white then black, deflate level 9);
/// `dark` holds width × height entries row by row, non-zero for black.
std::string encodePng1Bit(uint32_t width, uint32_t height, const std::vector<uint8_t>& dark);

/// Which module (column or row, counted from the outer edge of the quiet zone) pixel
/// coordinate `p` of a 320-pixel side shows, for a symbol spanning `span` modules with the quiet zone.
int qrModuleAt(int p, int span);

/// Renders the symbol with its quiet zone as a 320 × 320 PNG.
std::string renderQrPng(const QrGrid& grid);

}  // namespace verdalo::pairing
