#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/held_image.h"
#include "output/run_codec.h"

/// How a drawn image is cut into tiles for a quarter turn. Bands of `bandRows` drawn rows
/// run across the image; pieces of `pieceColumns` drawn columns run down it, each the
/// drawn columns of whole output strips. Both are multiples of 8 (but the last band and
/// piece, which end with the image), so that a tile turns byte by byte: band b of piece p
/// becomes output columns 8 * ... of the output rows of p, starting at byte
/// b * bandRows / 8.
struct TileGrid {
  std::uint32_t width = 0;  ///< drawn image
  std::uint32_t height = 0;
  std::uint32_t bandRows = 0;
  std::uint32_t pieceColumns = 0;
  std::uint32_t outputRowsPerStrip = 0;

  /// The grid for a drawn image of `width` x `height`, whose turned image is written in
  /// strips of `outputRowsPerStrip` rows.
  static TileGrid of(std::uint32_t width, std::uint32_t height, std::uint32_t outputRowsPerStrip);

  std::uint32_t bands() const { return (height + bandRows - 1) / bandRows; }
  std::uint32_t pieces() const {
    return static_cast<std::uint32_t>((std::uint64_t{width} + pieceColumns - 1) / pieceColumns);
  }
  std::size_t tile(std::uint32_t band, std::uint32_t piece) const {
    return std::size_t{band} * pieces() + piece;
  }
  /// Drawn rows of band b, drawn columns (output rows) of piece p.
  std::uint32_t rowsOf(std::uint32_t band) const;
  std::uint32_t columnsOf(std::uint32_t piece) const;
  /// Bytes of one row of a tile of piece p.
  std::size_t tileRowBytes(std::uint32_t piece) const { return (columnsOf(piece) + 7) / 8; }
  /// The output strips that piece p holds: [first, first + count).
  unsigned firstStripOf(std::uint32_t piece) const;
  unsigned stripsOf(std::uint32_t piece) const;
};

/// Codes drawn rows into the tiles of one band, on one thread. The tiles hold the image
/// to be turned; `upward` holds it flipped about the horizontal line, its band b being the
/// drawn rows b * bandRows + 1 .. from the bottom up, which are still drawn downward.
class BandHolder {
 public:
  BandHolder(const TileGrid& grid, bool upward)
      : grid(grid), upward(upward), encoders(grid.pieces()), pieces(upward ? grid.pieces() : 0) {}
  /// Codes `lines` more drawn rows of the band, `bytesPerRow` bytes each, from `rows`:
  /// downward, they follow the rows before; upward, they come before them, reversed.
  void append(const unsigned char* rows, std::size_t bytesPerRow, std::uint32_t lines);
  /// Puts the tiles of band b into `held` and starts the next band.
  void finish(std::uint32_t band, HeldImage& held);

 private:
  /// Upward, the coded pieces of rows of one piece of the band, in drawing order.
  struct Pieces {
    std::vector<unsigned char> coded;
    std::vector<std::size_t> ends;
  };

  const TileGrid& grid;
  const bool upward;
  std::vector<RunEncoder> encoders;  // one per piece
  std::vector<Pieces> pieces;
};

/// Builds the rows of the turned image that piece p holds, on one thread.
class PieceTurner {
 public:
  /// `background` fills the padding bits of the output rows.
  PieceTurner(const TileGrid& grid, unsigned char background)
      : grid(grid), background(background) {}
  /// The output rows of piece p, bytesPerRow() bytes each, from the tiles in `held`.
  const unsigned char* turn(std::uint32_t piece, const HeldImage& held);
  std::size_t bytesPerRow() const { return (std::size_t{grid.height} + 7) / 8; }

 private:
  void turnTile(const unsigned char* tile, std::uint32_t band, std::size_t tileRowBytes,
                std::uint32_t outputRows);
  void fillTile(unsigned char value, std::uint32_t band, std::uint32_t outputRows);
  /// Turns the 64 x 64 pixels at `in` (rows `inBytes` apart) into 64 rows of eight bytes
  /// at `out` (rows `outBytes` apart).
  static void turnBlock(const unsigned char* in, std::size_t inBytes, unsigned char* out,
                        std::size_t outBytes);

  const TileGrid& grid;
  const unsigned char background;
  std::vector<unsigned char> rows;
  std::vector<unsigned char> tile;
  std::vector<unsigned char> coded;
};
