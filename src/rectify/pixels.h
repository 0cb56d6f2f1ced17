#pragma once
// A photograph's pixels as the rectification samples them, and the cells of
// an output tile as they are handed to the writer: plain buffers, row by
// row, channels interleaved, 8- or 16-bit samples as the photograph has
// them, so a 16-bit photograph keeps its depth through the product.

#include <cstdint>
#include <vector>

namespace stelvar::rectify {

struct PhotoPixels {
  int width = 0, height = 0;
  int channels = 0;                      // 1 grey, 3 R G B
  int bits = 8;                          // 8 or 16
  std::vector<std::uint8_t> samples8;    // bits 8: width * height * channels
  std::vector<std::uint16_t> samples16;  // bits 16: the same count
};

// What one output cell shows. The codes are those of the mask band.
enum CellState : std::uint8_t {
  kCellOutside = 0,  // off the photograph, off the model, or behind the camera
  kCellHidden = 1,   // the terrain itself hides it from the camera
  kCellFilled = 255,
};

// One tile of the output: `width` x `height` cells whose top-left one is
// (column, row) of the whole output.
struct Tile {
  std::int64_t column = 0, row = 0;
  int width = 0, height = 0;
  int channels = 0;
  int bits = 8;
  std::vector<std::uint8_t> values8;    // bits 8: width * height * channels; 0 where not filled
  std::vector<std::uint16_t> values16;  // bits 16
  std::vector<std::uint8_t> mask;       // width * height CellStates
};

}  // namespace stelvar::rectify
