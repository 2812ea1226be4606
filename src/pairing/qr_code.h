// QR code symbols (model 2): text in byte mode at error-correction level M, as a module grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace verdalo::pairing {

/// An immutable square grid of light and dark modules, without the quiet zone.
class QrGrid {
 public:
  /// Wraps a finished grid; `modules` holds size × size entries, row by row, 1 for dark.
  QrGrid(int version, int mask, std::vector<uint8_t> modules);

  /// Modules per side, 4 × version + 17 (21 … 177).
  int size() const { return size_; }
  /// Symbol version, 1 … 40.
  int version() const { return version_; }
  /// Mask pattern applied to the data, 0 … 7.
  int mask() const { return mask_; }
  /// Whether the module in column x, row y is dark; false outside the grid.
  bool dark(int x, int y) const;

 private:
  int version_;
  int mask_;
  int size_;
  std::vector<uint8_t> modules_;
};

/// Encodes the bytes of `text` in byte mode at level M, in the smallest version that holds
/// them and with the mask of lowest penalty; nullopt when they do not fit version 40.
std::optional<QrGrid> encodeQr(std::string_view text);

/// Mask-choice penalty of a symbol under the four scoring rules (long runs, 2 × 2 blocks,
/// finder-like patterns with the quiet zone counted as light, dark/light balance).
int qrPenalty(const QrGrid& grid);

/// The run and finder-like-pattern penalty of one row or column, `true` for dark.
int qrLinePenalty(const std::vector<bool>& line);

/// The largest number of bytes that version 40 holds in byte mode at level M.
inline constexpr std::size_t kQrMaxBytes = 2331;

}  // namespace verdalo::pairing
