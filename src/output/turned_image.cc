/*
 * Turns a drawn bitmap by a quarter, tile by tile. BandHolder codes the drawn rows of a band into
 * one tile per piece and puts them into a HeldImage; PieceTurner later fetches the tiles of one
 * piece from every band, decodes them and transposes them into output rows. Both number tiles
 * through the same TileGrid, so every band must be finished before a piece is turned.
 */
#include "output/turned_image.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Drawn rows per band and, at least, drawn columns per piece: a tile of 512 x 512 pixels
// turns in the first-level cache.
constexpr std::uint32_t kTileSide = 512;

/// Transposes the 8 x 8 bit block `rows` (byte i is row i, the most significant bit the
/// leftmost column) into `columns` (byte j is column j, its most significant bit row 0).
void transpose8(const unsigned char rows[8], unsigned char columns[8]) {
  std::uint64_t x = 0;
  // Row 0 ends up in the top byte, so row i, column j is bit 63 - (8 * i + j).
  for (int i = 0; i < 8; ++i) x = (x << 8) | rows[i];
  // Three rounds swap across the diagonal: single bits, then 2 x 2 blocks, then 4 x 4 blocks. Row
  // 0, column 1 is bit 62 and its mirror, row 1, column 0, is bit 55, hence the shift by 7; the
  // larger blocks lie 14 and 28 apart.
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  for (int j = 7; j >= 0; --j) {
    columns[j] = static_cast<unsigned char>(x & 0xFF);
    x >>= 8;
  }
}

// memcpy allows any alignment. Byte order does not matter, as the words are only tested for being
// all zeros or all ones.
std::uint64_t load64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

TileGrid TileGrid::of(std::uint32_t width, std::uint32_t height, std::uint32_t outputRowsPerStrip) {
  TileGrid grid;
  grid.width = width;
  grid.height = height;
  grid.outputRowsPerStrip = outputRowsPerStrip;
  grid.bandRows = std::min(height, kTileSide);
  // Whole strips, a multiple of 8 columns, at least a tile side.
  const std::uint64_t step = 8 / std::gcd(outputRowsPerStrip, 8u);
  // `step` is the fewest strips whose rows make a multiple of 8. With 100 rows per strip it is 2,
  // or 200 columns; three such steps are needed to reach 512, so a piece gets 6 strips, 600
  // columns. The strip height must not be 0.
  const std::uint64_t strips =
      step * std::max<std::uint64_t>(
                 1, (kTileSide + step * outputRowsPerStrip - 1) / (step * outputRowsPerStrip));
  grid.pieceColumns = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(strips * outputRowsPerStrip, std::uint64_t{width}));
  return grid;
}

// `band` must be below bands(), or the unsigned subtraction wraps. A height of 1200 gives bands of
// 512, 512 and 176 rows.
std::uint32_t TileGrid::rowsOf(std::uint32_t band) const {
  return std::min(bandRows, height - band * bandRows);
}

std::uint32_t TileGrid::columnsOf(std::uint32_t piece) const {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(pieceColumns, width - std::uint64_t{piece} * pieceColumns));
}

// The division is exact: pieceColumns is whole strips unless it was cut to the width, and then
// piece 0 is the only one.
unsigned TileGrid::firstStripOf(std::uint32_t piece) const {
  return static_cast<unsigned>(std::uint64_t{piece} * pieceColumns / outputRowsPerStrip);
}

unsigned TileGrid::stripsOf(std::uint32_t piece) const {
  // The end is rounded up because the image may stop inside a strip. With 100 rows per strip,
  // width 1250 and pieces of 600, piece 2 ends at 1250, so it holds 13 - 12 = 1 strip.
  const std::uint64_t end = std::uint64_t{piece} * pieceColumns + columnsOf(piece);
  return static_cast<unsigned>((end + outputRowsPerStrip - 1) / outputRowsPerStrip) -
         firstStripOf(piece);
}

void BandHolder::append(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines) {
  for (std::uint32_t p = 0; p < encoders.size(); ++p) {
    const unsigned char* piece = rows + std::size_t{p} * (grid.pieceColumns / 8);
    const std::size_t bytes = grid.tileRowBytes(p);
    if (!upward) {
      for (std::uint32_t i = 0; i < lines; ++i) encoders[p].append(piece + i * bytesPerRow, bytes);
      continue;
    }
    // Each call becomes a coded stream of its own with its rows reversed; finish() then reverses
    // the order of the streams. Rows 0-2 and then 3-4 are kept as 2 1 0 and 4 3, and joined as 4 3
    // 2 1 0.
    for (std::uint32_t i = lines; i-- > 0;) encoders[p].append(piece + i * bytesPerRow, bytes);
    encoders[p].finishInto(pieces[p].coded);
    pieces[p].ends.push_back(pieces[p].coded.size());
  }
}

void BandHolder::finish(std::uint32_t band, HeldImage& held) {
  for (std::uint32_t p = 0; p < encoders.size(); ++p) {
    if (!upward) {
      held.put(grid.tile(band, p), encoders[p].finish());
      continue;
    }
    // Coded streams join: the pieces of rows, last drawn first, are the tile.
    Pieces& drawn = pieces[p];
    std::vector<unsigned char> tile;
    tile.reserve(drawn.coded.size());
    for (std::size_t i = drawn.ends.size(); i-- > 0;)
      tile.insert(tile.end(), drawn.coded.begin() + (i ? drawn.ends[i - 1] : 0),
                  drawn.coded.begin() + drawn.ends[i]);
    held.put(grid.tile(band, p), std::move(tile));
    // The next band starts with no streams; otherwise its tile would also contain this band's
    // rows.
    drawn.coded.clear();
    drawn.ends.clear();
  }
}

const unsigned char* PieceTurner::turn(std::uint32_t piece, const HeldImage& held) {
  const std::uint32_t outputRows = grid.columnsOf(piece);
  const std::size_t outBytes = bytesPerRow();
  const std::size_t tileRowBytes = grid.tileRowBytes(piece);
  // Old contents need no clearing, since the bands together write every byte of every row. The
  // returned pointer holds until the next turn() resizes or overwrites the buffer.
  rows.resize(std::size_t{outputRows} * outBytes);
  for (std::uint32_t b = 0; b < grid.bands(); ++b) {
    std::size_t size = 0;
    const unsigned char* stream = held.get(grid.tile(b, piece), size, coded);
    unsigned char value;
    if (isSingleRun(stream, size, tileRowBytes * grid.rowsOf(b), value)) {
      fillTile(value, b, outputRows);
      continue;
    }
    tile.resize(tileRowBytes * grid.rowsOf(b));
    if (!decodeRuns(stream, size, tile.data(), tile.size())) held.damaged();
    turnTile(tile.data(), b, tileRowBytes, outputRows);
  }
  return rows.data();
}

// Band b's rows are the output columns from byte b * bandRows / 8 on; a last band short of
// 8 rows leaves padding bits, which get the background.
void PieceTurner::fillTile(unsigned char value, std::uint32_t band, std::uint32_t outputRows) {
  const std::uint32_t n = grid.rowsOf(band);
  const std::size_t first = std::size_t{band} * grid.bandRows / 8;
  const std::size_t count = (n + 7) / 8;
  // With 180 rows, 4 bits of the last byte are padding and padMask is 0x0F, so value 0xFF on
  // background 0x00 ends in 0xF0. When the rows are a multiple of 8 the mask is 0.
  const unsigned pad = (8 - n % 8) % 8;
  const unsigned char padMask = static_cast<unsigned char>((1u << pad) - 1);
  const unsigned char last =
      static_cast<unsigned char>((value & ~padMask) | (background & padMask));
  const std::size_t outBytes = bytesPerRow();
  for (std::uint32_t v = 0; v < outputRows; ++v) {
    unsigned char* out = rows.data() + v * outBytes + first;
    std::memset(out, value, count);
    out[count - 1] = last;
  }
}

void PieceTurner::turnTile(const unsigned char* in, std::uint32_t band, std::size_t tileRowBytes,
                           std::uint32_t outputRows) {
  const std::uint32_t n = grid.rowsOf(band);
  const std::size_t first = std::size_t{band} * grid.bandRows / 8;
  const std::size_t outBytes = bytesPerRow();
  unsigned char* const out = rows.data() + first;
  // Eight tile bytes across become 64 output rows, and each group g of 8 drawn rows becomes byte g
  // of those rows.
  for (std::size_t cb = 0; cb < tileRowBytes; cb += 8) {
    const std::size_t columnBytes = std::min<std::size_t>(8, tileRowBytes - cb);
    std::uint32_t g = 0;
    // Blocks of 64 x 64 pixels whole inside the tile and the piece turn into eight bytes of
    // 64 output rows.
    if (columnBytes == 8 && 8 * (cb + 8) <= outputRows) {
      for (; 8 * g + 64 <= n; g += 8)
        turnBlock(in + std::size_t{8 * g} * tileRowBytes + cb, tileRowBytes,
                  out + 8 * cb * outBytes + g, outBytes);
    }
    // Goes on where the whole blocks stopped: with 176 rows they cover groups 0 to 15, leaving 16
    // to 21. Missing rows of the last group are read as background, which fills the padding bits.
    for (; 8 * g < n; ++g) {
      const std::uint32_t have = std::min(8u, n - 8 * g);
      const unsigned char* group = in + std::size_t{8 * g} * tileRowBytes + cb;
      for (std::size_t c = 0; c < columnBytes; ++c) {
        unsigned char r[8];
        for (std::uint32_t i = 0; i < 8; ++i)
          r[i] = i < have ? group[i * tileRowBytes + c] : background;
        unsigned char columns[8];
        transpose8(r, columns);
        const std::size_t v0 = 8 * (cb + c);
        // The row limit drops the padding columns of the tile's last byte, which have no output
        // row.
        for (std::uint32_t j = 0; j < 8 && v0 + j < outputRows; ++j)
          out[(v0 + j) * outBytes + g] = columns[j];
      }
    }
  }
}

void PieceTurner::turnBlock(const unsigned char* in, std::size_t inBytes, unsigned char* out,
                            std::size_t outBytes) {
  std::uint64_t w[64];
  for (std::size_t r = 0; r < 64; ++r) w[r] = load64(in + r * inBytes);
  std::uint64_t any = 0, all = ~std::uint64_t{0};
  for (const std::uint64_t x : w) {
    any |= x;
    all &= x;
  }
  // Most blocks are all of one colour.
  if (any == 0 || all == ~std::uint64_t{0}) {
    // `any` is all zeros or all ones here, so it serves for both colours.
    for (std::size_t v = 0; v < 64; ++v) std::memcpy(out + v * outBytes, &any, 8);
    return;
  }
  unsigned char turned[64][8];
  for (std::size_t g = 0; g < 8; ++g) {
    for (std::size_t c = 0; c < 8; ++c) {
      unsigned char r[8];
      for (std::size_t i = 0; i < 8; ++i) r[i] = in[(8 * g + i) * inBytes + c];
      unsigned char columns[8];
      // Equal rows alone are not enough: eight rows of 0x80 transpose to 0xFF followed by seven
      // zero bytes. Only 0x00 and 0xFF stay the same when turned.
      if (std::all_of(r + 1, r + 8, [&](unsigned char b) { return b == r[0]; }) &&
          (r[0] == 0x00 || r[0] == 0xFF))
        std::memset(columns, r[0], 8);
      else
        transpose8(r, columns);
      for (std::size_t j = 0; j < 8; ++j) turned[8 * c + j][g] = columns[j];
    }
  }
  for (std::size_t v = 0; v < 64; ++v) std::memcpy(out + v * outBytes, turned[v], 8);
}
