// Every mirror and rotation of the finished image, drawn on any number of threads: the
// file is the same for every job count, and its pixels are those of the plain image
// moved as the transform says, padding bits included where the codec stores them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const std::string kData = TEST_DATA_DIR;
const char kInputs[] = "strips_panel.gbr arc_ring.gbr";

struct Orient {
  const char* mirror;  // "", "x", "y" or "xy"
  int rotation;
};

const char* const kSettings[] = {
    // Several bands and pieces of tiles, sides off the byte grid.
    "-p 600",
    // Strips of 7 rows in and out; rows at another resolution.
    "-p 600 --y-dpi=450 --strip-rows=7",
    // Stored padding bits, of the dark background.
    "-p 500 -n --compression=none --boarder-pixels=2.5",
    // Rows coded against each other: strips encoded whole.
    "-p 700 --compression=g4 --strip-rows=100",
};

/// The plain image of `settings`, drawn on one thread.
const TiffImage& plain(const std::string& settings) {
  static std::map<std::string, TiffImage> images;
  auto found = images.find(settings);
  if (found != images.end()) return found->second;
  TempDir dir;
  const RunResult r =
      runPlotrast(settings + " -q --jobs=1 -o '" + dir.file("plain.tif") + "' " + kInputs, kData);
  EXPECT_EQ(r.status, 0) << r.err;
  return images[settings] = readTiff(dir.file("plain.tif"));
}

/// Output pixel (u, v) of `image` mirrored, then turned counter-clockwise.
bool movedPixel(const TiffImage& image, const Orient& o, std::uint32_t u, std::uint32_t v) {
  const bool mirrorX = std::string(o.mirror).find('x') != std::string::npos;
  const bool mirrorY = std::string(o.mirror).find('y') != std::string::npos;
  // Undo the turn a quarter at a time: pixel (u, v) of a quarter turn of an image W wide
  // is its pixel (W - 1 - v, u), and W is the turned image's height.
  std::uint32_t h = o.rotation % 180 ? image.width : image.height;
  for (int t = 0; t < o.rotation / 90; ++t) {
    const std::uint32_t x = h - 1 - v;
    v = u;
    u = x;
    h = h == image.height ? image.width : image.height;
  }
  if (mirrorX) u = image.width - 1 - u;
  if (mirrorY) v = image.height - 1 - v;
  return image.dark(u, v);
}

class Orientation : public testing::TestWithParam<std::tuple<Orient, const char*>> {};

TEST_P(Orientation, IsTheSameFileForEveryJobCountAndMovesEveryPixel) {
  const auto& [o, settings] = GetParam();
  std::string args = std::string(settings) + " -a";
  if (*o.mirror) args += std::string(" --mirror=") + o.mirror;
  if (o.rotation) args += " --rotate=" + std::to_string(o.rotation);
  TempDir dir;
  std::string first, firstOut;
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("--jobs=") + jobs);
    const std::string out = dir.file(std::string("jobs") + jobs + ".tif");
    const RunResult r =
        runPlotrast(args + " --jobs=" + jobs + " -o '" + out + "' " + kInputs, kData);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string printed = std::regex_replace(r.out, std::regex("jobs[0-9]\\.tif"), "");
    if (first.empty()) {
      first = slurp(out);
      firstOut = printed;
      continue;
    }
    EXPECT_TRUE(slurp(out) == first) << "a different file";
    EXPECT_EQ(printed, firstOut);
  }

  const TiffImage& original = plain(settings);
  ASSERT_TRUE(original.ok);
  const TiffImage moved = readTiff(dir.file("jobs1.tif"));
  ASSERT_TRUE(moved.ok);
  const bool quarter = o.rotation % 180 != 0;
  ASSERT_EQ(moved.width, quarter ? original.height : original.width);
  ASSERT_EQ(moved.height, quarter ? original.width : original.height);
  EXPECT_FLOAT_EQ(moved.xResolution, quarter ? original.yResolution : original.xResolution);
  EXPECT_FLOAT_EQ(moved.yResolution, quarter ? original.xResolution : original.yResolution);
  EXPECT_EQ(moved.rowsPerStrip,
            quarter ? std::min(moved.height, original.rowsPerStrip) : original.rowsPerStrip);
  for (std::uint32_t v = 0; v < moved.height; ++v)
    for (std::uint32_t u = 0; u < moved.width; ++u)
      ASSERT_EQ(moved.dark(u, v), movedPixel(original, o, u, v)) << u << ", " << v;
  if (original.compression == COMPRESSION_NONE) {
    // The padding bits at each row's end hold the background, as in the plain image.
    const std::uint8_t background = original.data[original.bytesPerRow - 1] & 1 ? 0xFF : 0x00;
    const unsigned pad = moved.bytesPerRow * 8 - moved.width;
    const std::uint8_t mask = static_cast<std::uint8_t>((1u << pad) - 1);
    for (std::uint32_t v = 0; v < moved.height; ++v)
      ASSERT_EQ(moved.data[(v + 1) * moved.bytesPerRow - 1] & mask, background & mask) << v;
  }
}

const Orient kOrients[] = {{"", 0},   {"x", 0},   {"y", 0},   {"xy", 0},  {"", 90},   {"x", 90},
                           {"y", 90}, {"xy", 90}, {"", 180},  {"x", 180}, {"y", 180}, {"xy", 180},
                           {"", 270}, {"x", 270}, {"y", 270}, {"xy", 270}};

INSTANTIATE_TEST_SUITE_P(EveryTransform, Orientation,
                         testing::Combine(testing::ValuesIn(kOrients),
                                          testing::ValuesIn(kSettings)),
                         [](const auto& info) {
                           const Orient& o = std::get<0>(info.param);
                           std::string name = std::string("Mirror") +
                                              (*o.mirror ? o.mirror : "None") + "Rotate" +
                                              std::to_string(o.rotation) + "Setting" +
                                              std::to_string(info.index % std::size(kSettings));
                           return name;
                         });

// The image held for a turn is reported with -v; other runs say nothing of it.
TEST(OrientationReport, VerboseRunsTellTheScratchBytes) {
  TempDir dir;
  const std::string out = " -o '" + dir.file("v.tif") + "' ";
  const RunResult turned = runPlotrast("-v -p 600 --rotate=90" + out + kInputs, kData);
  ASSERT_EQ(turned.status, 0) << turned.err;
  EXPECT_TRUE(std::regex_search(turned.out,
                                std::regex("\n  scratch \\(bytes\\): +[1-9][0-9]* in memory, 0 on "
                                           "disk\n  time \\(sec\\)")))
      << turned.out;
  const RunResult mirrored = runPlotrast("-v -p 600 --mirror=y" + out + kInputs, kData);
  EXPECT_NE(mirrored.out.find("  scratch (bytes):           0 in memory, 0 on disk\n"),
            std::string::npos)
      << mirrored.out;
  const RunResult plainRun = runPlotrast("-v -p 600" + out + kInputs, kData);
  EXPECT_EQ(plainRun.out.find("scratch"), std::string::npos) << plainRun.out;
}

}  // namespace
