#include "pairing/qr_code.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

namespace verdalo::pairing {

QrGrid::QrGrid(int version, int mask, std::vector<uint8_t> modules)
    : version_(version), mask_(mask), size_(version * 4 + 17), modules_(std::move(modules)) {}

bool QrGrid::dark(int x, int y) const {
  if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
  return modules_[static_cast<std::size_t>(y) * size_ + x] != 0;
}

namespace {

constexpr int kMinVersion = 1;
constexpr int kMaxVersion = 40;
// Level M: format-information bits 00, then error-correction codewords per block and
// block counts for versions 1 … 40 (index 0 unused).
constexpr int kLevelMBits = 0;
constexpr std::array<int, 41> kEccPerBlockM = {
    0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
    26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 41> kBlocksM = {
    0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
    17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};
// Centre rows/columns of the alignment patterns for versions 1 … 40.
const std::array<std::vector<int>, 41> kAlignment = {{
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
}};

constexpr int kModeByte = 0b0100;
constexpr std::array<uint8_t, 2> kPadCodewords = {0xEC, 0x11};
// Penalty weights of the mask-scoring rules: long runs, 2 × 2 blocks, finder-like patterns and
// the balance of dark and light.
constexpr int kPenaltyRun = 3;
constexpr int kPenaltyBlock = 3;
constexpr int kPenaltyFinderLike = 40;
constexpr int kPenaltyBalance = 10;

int sizeOf(int version) { return version * 4 + 17; }

/// Modules left for data and error correction once every function pattern is placed.
int rawDataModules(int version) {
  const int size = sizeOf(version);
  int n = size * size;
  n -= 3 * 64;             // finder patterns with their separators
  n -= 2 * (size - 16);    // timing patterns between the separators
  n -= 31;                 // two copies of format information and the dark module
  if (version >= 2) {
    const int k = static_cast<int>(kAlignment[version].size());
    n -= 25 * (k * k - 3);  // alignment patterns not under a finder
    n += 2 * 5 * (k - 2);   // … less the parts that already lie on a timing pattern
  }
  if (version >= 7) n -= 2 * 18;  // two copies of version information
  return n;
}

int rawCodewords(int version) { return rawDataModules(version) / 8; }

int dataCodewords(int version) {
  return rawCodewords(version) - kEccPerBlockM[version] * kBlocksM[version];
}

int countBits(int version) { return version <= 9 ? 8 : 16; }

/// Appends bits to a byte sequence, most significant bit first.
class BitWriter {
 public:
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1U) bytes_.back() |= static_cast<uint8_t>(0x80U >> (used_ % 8));
      ++used_;
    }
  }
  std::size_t bits() const { return used_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t used_ = 0;
};

/// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
uint8_t gfMul(uint8_t a, uint8_t b) {
  unsigned r = 0;
  for (int i = 7; i >= 0; --i) {
    r = (r << 1) ^ ((r >> 7) * 0x11DU);
    if ((b >> i) & 1U) r ^= a;
  }
  return static_cast<uint8_t>(r);
}

/// Coefficients (highest power omitted) of the generator (x - α^0)…(x - α^(degree-1)).
std::vector<uint8_t> rsGenerator(int degree) {
  std::vector<uint8_t> g(degree, 0);
  g[degree - 1] = 1;  // the polynomial 1
  uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (int j = 0; j < degree; ++j) {
      g[j] = gfMul(g[j], root);
      if (j + 1 < degree) g[j] ^= g[j + 1];
    }
    root = gfMul(root, 0x02);
  }
  return g;
}

/// The error-correction codewords of one block: remainder of data · x^degree by the generator.
std::vector<uint8_t> rsRemainder(const uint8_t* data, int len, const std::vector<uint8_t>& gen) {
  std::vector<uint8_t> rem(gen.size(), 0);
  for (int i = 0; i < len; ++i) {
    const uint8_t factor = data[i] ^ rem[0];
    std::rotate(rem.begin(), rem.begin() + 1, rem.end());
    rem.back() = 0;
    for (std::size_t j = 0; j < rem.size(); ++j) rem[j] ^= gfMul(gen[j], factor);
  }
  return rem;
}

/// Splits the data codewords into blocks, adds error correction and interleaves them.
std::vector<uint8_t> interleaveWithEcc(const std::vector<uint8_t>& data, int version) {
  const int blocks = kBlocksM[version];
  const int eccLen = kEccPerBlockM[version];
  const int raw = rawCodewords(version);
  const int shortBlocks = blocks - raw % blocks;
  const int shortData = raw / blocks - eccLen;
  const std::vector<uint8_t> gen = rsGenerator(eccLen);

  std::vector<std::pair<int, int>> spans;  // offset and length of each block's data
  std::vector<std::vector<uint8_t>> ecc;
  int offset = 0;
  for (int b = 0; b < blocks; ++b) {
    const int len = shortData + (b < shortBlocks ? 0 : 1);
    spans.emplace_back(offset, len);
    ecc.push_back(rsRemainder(data.data() + offset, len, gen));
    offset += len;
  }
  std::vector<uint8_t> out;
  out.reserve(raw);
  for (int i = 0; i <= shortData; ++i)
    for (const auto& [off, len] : spans)
      if (i < len) out.push_back(data[off + i]);
  for (int i = 0; i < eccLen; ++i)
    for (const auto& e : ecc) out.push_back(e[i]);
  return out;
}

/// A symbol under construction: module colours plus which modules belong to function patterns.
struct Canvas {
  explicit Canvas(int version) : size(sizeOf(version)), dark(size * size, 0), fixed(size * size, 0) {}

  uint8_t& at(int x, int y) { return dark[y * size + x]; }
  bool get(int x, int y) const { return dark[y * size + x] != 0; }
  void setFunction(int x, int y, bool on) {
    dark[y * size + x] = on ? 1 : 0;
    fixed[y * size + x] = 1;
  }
  bool isFunction(int x, int y) const { return fixed[y * size + x] != 0; }

  int size;
  std::vector<uint8_t> dark;
  std::vector<uint8_t> fixed;
};

void drawFinder(Canvas& c, int cx, int cy) {
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) {
      const int x = cx + dx, y = cy + dy;
      if (x < 0 || y < 0 || x >= c.size || y >= c.size) continue;
      const int ring = std::max(std::abs(dx), std::abs(dy));
      c.setFunction(x, y, ring != 2 && ring != 4);
    }
}

void drawAlignment(Canvas& c, int cx, int cy) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      c.setFunction(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
}

/// The 15 format bits for level M and `mask`: BCH(15,5) code, then the fixed XOR pattern.
uint32_t formatBits(int mask) {
  const uint32_t data = static_cast<uint32_t>(kLevelMBits << 3 | mask);
  uint32_t rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537U);
  return (data << 10 | (rem & 0x3FFU)) ^ 0x5412U;
}

/// The 18 version bits: BCH(18,6) code of the version number.
uint32_t versionBits(int version) {
  uint32_t rem = static_cast<uint32_t>(version);
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25U);
  return static_cast<uint32_t>(version) << 12 | (rem & 0xFFFU);
}

void drawFormat(Canvas& c, int mask) {
  const uint32_t bits = formatBits(mask);
  auto bit = [bits](int i) { return ((bits >> i) & 1U) != 0; };
  const int s = c.size;
  // Copy beside the top-left finder.
  for (int i = 0; i <= 5; ++i) c.setFunction(8, i, bit(i));
  c.setFunction(8, 7, bit(6));
  c.setFunction(8, 8, bit(7));
  c.setFunction(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) c.setFunction(14 - i, 8, bit(i));
  // Copy split between the top-right and bottom-left finders.
  for (int i = 0; i < 8; ++i) c.setFunction(s - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) c.setFunction(8, s - 15 + i, bit(i));
  c.setFunction(8, s - 8, true);  // the module that is always dark
}

void drawFunctionPatterns(Canvas& c, int version) {
  const int s = c.size;
  for (int i = 0; i < s; ++i) {
    c.setFunction(6, i, i % 2 == 0);
    c.setFunction(i, 6, i % 2 == 0);
  }
  drawFinder(c, 3, 3);
  drawFinder(c, s - 4, 3);
  drawFinder(c, 3, s - 4);
  const std::vector<int>& pos = kAlignment[version];
  const std::size_t last = pos.empty() ? 0 : pos.size() - 1;
  for (std::size_t i = 0; i < pos.size(); ++i)
    for (std::size_t j = 0; j < pos.size(); ++j) {
      const bool underFinder = (i == 0 && j == 0) || (i == 0 && j == last) || (i == last && j == 0);
      if (!underFinder) drawAlignment(c, pos[i], pos[j]);
    }
  drawFormat(c, 0);  // reserves the area; the real bits are drawn per mask
  if (version >= 7) {
    const uint32_t bits = versionBits(version);
    for (int i = 0; i < 18; ++i) {
      const bool on = ((bits >> i) & 1U) != 0;
      const int a = s - 11 + i % 3, b = i / 3;
      c.setFunction(a, b, on);
      c.setFunction(b, a, on);
    }
  }
}

/// Places the codewords in the two-column zigzag from the bottom-right corner, skipping the
/// vertical timing column; modules left over stay light.
void placeCodewords(Canvas& c, const std::vector<uint8_t>& codewords) {
  const std::size_t totalBits = codewords.size() * 8;
  std::size_t i = 0;
  const int s = c.size;
  for (int right = s - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    // Column pairs alternate direction, starting upward at the right edge; the pairs left of
    // the timing column continue the alternation as if that column were not there.
    const int pairIndex = right > 6 ? (s - 1 - right) / 2 : (s - 2 - right) / 2;
    const bool up = pairIndex % 2 == 0;
    for (int step = 0; step < s; ++step) {
      const int y = up ? s - 1 - step : step;
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        if (c.isFunction(x, y) || i >= totalBits) continue;
        c.at(x, y) = (codewords[i / 8] >> (7 - i % 8)) & 1U;
        ++i;
      }
    }
  }
}

bool maskHits(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

void applyMask(Canvas& c, int mask) {
  for (int y = 0; y < c.size; ++y)
    for (int x = 0; x < c.size; ++x)
      if (!c.isFunction(x, y) && maskHits(mask, x, y)) c.at(x, y) ^= 1;
}

/// Penalty of one row or column given as run lengths, starting with a light run: long runs of
/// one colour, and dark-light-dark-light-dark runs in the ratio 1:1:3:1:1 with a light stretch
/// of four units on one side (finder-like patterns). The area beyond the symbol counts as light,
/// as the quiet zone is; a pattern with such a stretch on both sides counts twice.
int linePenalty(const std::vector<int>& runs, int size) {
  int score = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The first and last runs include the light border beyond the symbol.
    int inside = runs[i];
    if (i == 0) inside -= size;
    if (i + 1 == runs.size()) inside -= size;
    if (inside >= 5) score += kPenaltyRun + (inside - 5);
  }
  // Even indices are light runs, odd ones dark; the list starts and ends with a light run.
  for (std::size_t i = 1; i + 5 < runs.size(); i += 2) {
    const int n = runs[i];
    if (runs[i + 1] != n || runs[i + 2] != 3 * n || runs[i + 3] != n || runs[i + 4] != n) continue;
    const int before = runs[i - 1];
    const int after = runs[i + 5];
    if (before >= 4 * n && after >= n) score += kPenaltyFinderLike;
    if (after >= 4 * n && before >= n) score += kPenaltyFinderLike;
  }
  return score;
}

/// Run lengths of a line as light/dark alternation with `size` light modules added on each end.
template <class Module>
std::vector<int> runsOf(int size, Module module) {
  std::vector<int> runs{size};
  bool colour = false;
  for (int k = 0; k < size; ++k) {
    const bool m = module(k);
    if (m == colour) {
      ++runs.back();
    } else {
      runs.push_back(1);
      colour = m;
    }
  }
  if (colour) runs.push_back(size);
  else runs.back() += size;
  return runs;
}

/// Penalty of a whole symbol under all four rules; `dark(x, y)` reads a module.
template <class Dark>
int symbolPenalty(int s, Dark dark) {
  int score = 0;
  long darkCount = 0;
  for (int y = 0; y < s; ++y) {
    score += linePenalty(runsOf(s, [&](int x) { return dark(x, y); }), s);
    for (int x = 0; x < s; ++x) darkCount += dark(x, y) ? 1 : 0;
  }
  for (int x = 0; x < s; ++x) score += linePenalty(runsOf(s, [&](int y) { return dark(x, y); }), s);
  // Blocks: every 2 × 2 block of one colour.
  for (int y = 0; y + 1 < s; ++y)
    for (int x = 0; x + 1 < s; ++x) {
      const bool m = dark(x, y);
      if (m == dark(x + 1, y) && m == dark(x, y + 1) && m == dark(x + 1, y + 1)) score += kPenaltyBlock;
    }
  // Balance: each full 5 % step by which the dark share strays beyond 45 … 55 %.
  const long total = static_cast<long>(s) * s;
  const long deviation = std::labs(darkCount * 20 - total * 10);  // in units of total / 20 %
  const long steps = std::max(0L, (deviation + total - 1) / total - 1);
  score += static_cast<int>(steps) * kPenaltyBalance;
  return score;
}

int penalty(const Canvas& c) {
  return symbolPenalty(c.size, [&c](int x, int y) { return c.get(x, y); });
}

}  // namespace

int qrPenalty(const QrGrid& grid) {
  return symbolPenalty(grid.size(), [&grid](int x, int y) { return grid.dark(x, y); });
}

int qrLinePenalty(const std::vector<bool>& line) {
  const int n = static_cast<int>(line.size());
  return linePenalty(runsOf(n, [&line](int k) { return static_cast<bool>(line[k]); }), n);
}

std::optional<QrGrid> encodeQr(std::string_view text) {
  int version = kMinVersion;
  for (;; ++version) {
    if (version > kMaxVersion) return std::nullopt;
    const std::size_t need = 4 + countBits(version) + 8 * text.size();
    if (need <= static_cast<std::size_t>(dataCodewords(version)) * 8) break;
  }

  BitWriter bw;
  bw.put(kModeByte, 4);
  bw.put(static_cast<uint32_t>(text.size()), countBits(version));
  for (char ch : text) bw.put(static_cast<uint8_t>(ch), 8);
  const std::size_t capacity = static_cast<std::size_t>(dataCodewords(version)) * 8;
  bw.put(0, static_cast<int>(std::min<std::size_t>(4, capacity - bw.bits())));  // terminator
  bw.put(0, static_cast<int>((8 - bw.bits() % 8) % 8));
  for (std::size_t k = 0; bw.bits() < capacity; ++k) bw.put(kPadCodewords[k % 2], 8);

  Canvas canvas(version);
  drawFunctionPatterns(canvas, version);
  placeCodewords(canvas, interleaveWithEcc(bw.bytes(), version));

  int bestMask = 0;
  int bestScore = std::numeric_limits<int>::max();
  for (int mask = 0; mask < 8; ++mask) {
    applyMask(canvas, mask);
    drawFormat(canvas, mask);
    const int score = penalty(canvas);
    if (score < bestScore) {
      bestScore = score;
      bestMask = mask;
    }
    applyMask(canvas, mask);  // XOR again undoes it
  }
  applyMask(canvas, bestMask);
  drawFormat(canvas, bestMask);
  return QrGrid(version, bestMask, std::move(canvas.dark));
}

}  // namespace verdalo::pairing
