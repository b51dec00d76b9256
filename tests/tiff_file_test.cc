/*
 * Writes small images through TiffFile and StripBuffer, reads them back with libtiff, and checks
 * tags, strip layout, pixels and the files left behind. A test builds settings, writes its strips
 * in ascending order and then calls close, the step that makes the finished image appear under its
 * name. Failures are provoked for real, with /dev/full behind the writer's descriptor or a sparse
 * file just short of 4 GB, and are checked through the FatalError report and libtiff's text on
 * standard error. The redirection relies on Linux's /proc/self/fd.
 */
#include "output/tiff_file.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "output/bitmap.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Fields not assigned here, bigtiff among them, keep the defaults of TiffSettings; a test that
// needs another value sets it on the result.
TiffSettings settingsOf(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
                        double xDpi = 2400.0, double yDpi = 2400.0,
                        std::uint16_t compression = COMPRESSION_CCITTRLE) {
  TiffSettings settings;
  settings.imageWidth = width;
  settings.imageHeight = height;
  settings.rowsPerStrip = rowsPerStrip;
  settings.compression = compression;
  settings.xDpi = xDpi;
  settings.yDpi = yDpi;
  return settings;
}

/// Points the descriptors that write `path` (its temporary file while it is being
/// written, named or not) at /dev/full, so the next write to it fails.
void makeWritesFail(const std::string& path) {
  // Made absolute because the links under /proc/self/fd hold absolute paths.
  const fs::path target = fs::absolute(path);
  const std::string temporaryPrefix = "." + target.filename().string() + ".";
  const int full = open("/dev/full", O_WRONLY);
  // An ASSERT in this helper returns from the helper only; the calling test goes on with a
  // recorded failure.
  ASSERT_GE(full, 0);
  bool found = false;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With an error_code, an entry that cannot be read gives an empty path, which matches nothing
    // below, instead of an exception.
    const fs::path open = fs::read_symlink(entry.path(), ec);
    const std::string name = open.filename().string();
    // canonical resolves symbolic links in the directory, as the kernel's link targets do. For
    // out.tif the accepted names are out.tif itself, anything that starts with ".out.tif.", and a
    // name that starts with '#', which is how Linux shows a file created without a name.
    if (open.parent_path() == fs::canonical(target.parent_path()) &&
        (open.filename() == target.filename() || name.rfind(temporaryPrefix, 0) == 0 ||
         name[0] == '#')) {
      // dup2 puts /dev/full under the number the writer already holds, so the writer carries on
      // with its descriptor and its next write fails for lack of space.
      ASSERT_GE(dup2(full, std::stoi(entry.path().filename().string())), 0);
      found = true;
    }
  }
  close(full);
  // Without this check, a redirection that matched nothing would leave the writes working, and the
  // test would fail later with no hint of the cause.
  if (!found) FAIL() << path << " is not open";
}

/// Rows decoded from each strip of `path`.
std::vector<std::uint32_t> stripRows(const std::string& path) {
  std::vector<std::uint32_t> rows;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return rows;
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  // Large enough for a full strip; a shorter last strip fills only part of it.
  std::vector<unsigned char> buffer(TIFFStripSize(tif));
  for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(tif, s, buffer.data(), -1);
    // The rows follow from the decoded size: at 20 pixels a row takes 3 bytes, so 1464 bytes are
    // 488 rows. A strip that fails to decode is listed as 0 rows, which keeps the later entries at
    // their index.
    rows.push_back(got < 0 ? 0 : static_cast<std::uint32_t>(got / rowBytes));
  }
  TIFFClose(tif);
  return rows;
}

/// Row y of the test image: a diagonal dot and a run whose length varies with the row,
/// so every codec meets short and long runs of both colours.
std::string patternRow(std::uint32_t y, std::uint32_t width) {
  std::string row(width, '.');
  row[y % width] = '#';
  // The run starts in the middle and wraps round. At width 20, row 5 has 35 % 20 = 15 run pixels,
  // in columns 10 to 19 and 0 to 4, next to its dot in column 5; row 0 has the dot alone.
  for (std::uint32_t x = 0; x < (y * 7) % width; ++x) row[(x + width / 2) % width] = '#';
  return row;
}

/// Writes the pattern through StripBuffer and TiffFile the way the renderer does.
void writePattern(TiffFile& tif, std::uint32_t width, std::uint32_t height,
                  std::uint32_t rowsPerStrip) {
  StripBuffer strip;
  strip.allocate(width, rowsPerStrip);
  for (std::uint32_t k = 0; k * rowsPerStrip < height; ++k) {
    // The buffer is reused for each strip, so the pixels of the previous one have to be cleared
    // first.
    strip.fillRows(0, rowsPerStrip, 0x00);
    // The last strip may be short: 1000 rows in strips of 512 give 512 and then 1000 - 512 = 488.
    const std::uint32_t lines = std::min(rowsPerStrip, height - k * rowsPerStrip);
    for (std::uint32_t i = 0; i < lines; ++i) {
      const std::string row = patternRow(k * rowsPerStrip + i, width);
      for (std::uint32_t x = 0; x < width; ++x)
        if (row[x] == '#') strip.horizontalLine(x, x, static_cast<int>(i), true);
      // Padding bits: set here, they must not become pixels.
      strip.horizontalLine(width, static_cast<int>(strip.bytesPerScanline * 8 - 1),
                           static_cast<int>(i), true);
    }
    // Passes only the bytes of the rows in use, so a short last strip is not filled up to
    // rowsPerStrip.
    tif.writeStrip(k, strip.bitmap.data(), lines * strip.bytesPerScanline);
  }
}

// Gives each test an empty directory and a path in it where no file exists yet.
class TiffFileTest : public testing::Test {
 protected:
  TempDir dir;
  // Computed from dir, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string path = dir.file("out.tif");
};

// One pairing of codec and container; name also becomes the last part of the generated test's
// name.
struct FormatCase {
  const char* name;
  std::uint16_t compression;
  bool bigtiff;
};

// Lets gtest show the case by name; it would otherwise print the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class TiffFileFormats : public TiffFileTest, public testing::WithParamInterface<FormatCase> {};

// Every codec and container reads back with the same tags and pixels.
TEST_P(TiffFileFormats, ReadBackWithTheirTagsAndEveryPixel) {
  const FormatCase& c = GetParam();
  // Neither size divides evenly, which brings in the edge cases: the last strip has 488 rows
  // instead of 512, and 20 pixels leave 4 padding bits in a row of 3 bytes.
  const std::uint32_t width = 20, height = 1000, rowsPerStrip = 512;
  // The two resolutions differ so that swapping them would be noticed.
  TiffSettings settings = settingsOf(width, height, rowsPerStrip, 2400.0, 1200.0, c.compression);
  settings.bigtiff = c.bigtiff;
  {
    TiffFile tif(path, settings);
    writePattern(tif, width, height, rowsPerStrip);
    tif.close();
  }
  // A little-endian file starts with "II" and then version 42 ('*') for classic TIFF or 43 ('+')
  // for BigTIFF, in two bytes. The explicit length 4 keeps the literal's terminating zero as the
  // version's high byte.
  EXPECT_EQ(slurp(path).substr(0, 4), std::string(c.bigtiff ? "II+" : "II*", 4));
  const TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, width);
  EXPECT_EQ(img.height, height);
  EXPECT_EQ(img.rowsPerStrip, rowsPerStrip);
  EXPECT_EQ(img.compression, c.compression);
  EXPECT_EQ(img.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(img.planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(img.bitsPerSample, 1);
  EXPECT_EQ(img.resolutionUnit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(img.xResolution, 2400.0f);
  EXPECT_FLOAT_EQ(img.yResolution, 1200.0f);
  EXPECT_EQ(stripRows(path), (std::vector<std::uint32_t>{512, 488}));
  const std::vector<std::string> picture = img.picture();
  // ASSERT stops at the first wrong row, so a broken codec does not report up to 1000 of them.
  for (std::uint32_t y = 0; y < height; ++y) ASSERT_EQ(picture[y], patternRow(y, width)) << y;
}

INSTANTIATE_TEST_SUITE_P(Codecs, TiffFileFormats,
                         testing::Values(FormatCase{"Rle", COMPRESSION_CCITTRLE, false},
                                         FormatCase{"Group3", COMPRESSION_CCITTFAX3, false},
                                         FormatCase{"Group4", COMPRESSION_CCITTFAX4, false},
                                         FormatCase{"PackBits", COMPRESSION_PACKBITS, false},
                                         FormatCase{"None", COMPRESSION_NONE, false},
                                         FormatCase{"BigTiffRle", COMPRESSION_CCITTRLE, true},
                                         FormatCase{"BigTiffGroup4", COMPRESSION_CCITTFAX4, true}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           // gtest accepts only letters, digits and underscores here, and each
                           // name must be unique within the suite.
                           return std::string(info.param.name);
                         });

TEST(TiffSettingsNames, NameTheLibraryCodecs) {
  const struct {
    const char* name;
    bool known;
    std::uint16_t compression;
  } cases[] = {{"rle", true, COMPRESSION_CCITTRLE},
               {"g3", true, COMPRESSION_CCITTFAX3},
               {"g4", true, COMPRESSION_CCITTFAX4},
               {"packbits", true, COMPRESSION_PACKBITS},
               {"none", true, COMPRESSION_NONE},
               {"G4", false, 0},
               {"lzw", false, 0},
               {"", false, 0}};
  for (const auto& c : cases) {
    // Starts at 0, the value the unknown names expect back, so a rejected name must not leave a
    // codec behind. The "G4" row shows that case matters.
    std::uint16_t compression = 0;
    EXPECT_EQ(compressionByName(c.name, compression), c.known) << c.name;
    EXPECT_EQ(compression, c.compression) << c.name;
  }
}

TEST_F(TiffFileTest, SingleStripHoldsEveryRow) {
  {
    TiffFile tif(path, settingsOf(9, 3, 3, 300.0, 300.0));
    StripBuffer strip;
    strip.allocate(9, 3);
    strip.fillRows(0, 3, 0x00);
    // Both ends are included: 0 to 8 sets nine pixels, all of row 2, the ninth of them in a second
    // byte.
    strip.horizontalLine(0, 8, 2, true);
    tif.writeStrip(0, strip.bitmap.data(), 3 * strip.bytesPerScanline);
    tif.close();
  }
  const TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.strips, 1u);
  EXPECT_FLOAT_EQ(img.xResolution, 300.0f);
  EXPECT_EQ(img.picture(), (std::vector<std::string>{".........", ".........", "#########"}));
}

// The reader of the tests refuses pixels outside the image instead of reading past it.
TEST_F(TiffFileTest, PixelOutsideTheReadImageFailsWithAMessage) {
  {
    TiffFile tif(path, settingsOf(9, 3, 3));
    StripBuffer strip;
    strip.allocate(9, 3);
    // Sets the padding bits too, so reading pixel (9, 0) without the range check would find it
    // dark and fail the EXPECT_FALSE below.
    strip.fillRows(0, 3, 0xFF);
    tif.writeStrip(0, strip.bitmap.data(), 3 * strip.bytesPerScanline);
    tif.close();
  }
  const TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_TRUE(img.dark(8, 2));
  bool isDark = true;
  EXPECT_NONFATAL_FAILURE(isDark = img.dark(9, 0), "pixel (9, 0) lies outside the 9 x 3 image");
  EXPECT_FALSE(isDark);
  EXPECT_NONFATAL_FAILURE(img.dark(0, 3), "pixel (0, 3) lies outside the 9 x 3 image");
  // A file that cannot be opened gives the default image of 0 x 0, in which even pixel (0, 0) lies
  // outside.
  const TiffImage unread = readTiff(dir.file("missing.tif"));
  EXPECT_NONFATAL_FAILURE(unread.dark(0, 0), "outside the 0 x 0 image");
}

/// A one-row image written to `name` and completed.
void writeSmallImage(const std::string& name) {
  TiffFile tif(name, settingsOf(8, 1, 1));
  // 0x5A is 01011010 in binary, which reads back as ".#.##.#." with set bits dark.
  const unsigned char data = 0x5A;
  tif.writeStrip(0, &data, 1);
  tif.close();
}

// The image appears only once complete, replacing the file the name leads to (through
// a symbolic link) with that file's permission bits; a new file gets the usual ones.
TEST_F(TiffFileTest, ReplacesTheFileOnlyWhenCompleteAndKeepsItsPermissions) {
  dir.write("old.tif", "old contents");
  chmod(dir.file("old.tif").c_str(), 0640);
  // The relative target resolves against the link's own directory, so the link leads to old.tif
  // beside it.
  fs::create_symlink("old.tif", dir.file("link.tif"));
  {
    TiffFile tif(dir.file("link.tif"), settingsOf(8, 1, 1));
    const unsigned char data = 0x5A;
    tif.writeStrip(0, &data, 1);
    // The strip has been handed over but close has not run, so the old contents must still be
    // there.
    EXPECT_EQ(slurp(dir.file("old.tif")), "old contents");
    tif.close();
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("link.tif")));
  EXPECT_EQ(readTiff(dir.file("old.tif")).picture(), std::vector<std::string>{".#.##.#."});
  EXPECT_EQ(fs::status(dir.file("old.tif")).permissions() & fs::perms::mask, fs::perms(0640));

  // umask applies to the whole process, so it is set for this one write and then put back. With
  // 022, the usual 0666 becomes 0644 whatever mask the tests were started with.
  const mode_t mask = umask(022);
  writeSmallImage(path);
  umask(mask);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, fs::perms(0644));
  // The full listing also shows that no temporary file is left over.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.tif", "old.tif", "out.tif"}));
}

TEST_F(TiffFileTest, UncreatableFileIsReportedOnStandardOutput) {
  for (const std::string& name : {dir.file("missing/out.tif"), std::string("/dev/full")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fatalErrorOf([&] { writeSmallImage(name); }),
              (FatalReport{"error creating output file '" + name, FatalError::OUTPUT_NOT_CREATED}));
  }
  // Had the output been renamed over the device, a regular file would now stand in its place.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A FIFO cannot seek, which the library needs: the image is made in a temporary file
// in the temporary directory and copied into the FIFO once complete. The FIFO stays, and
// nothing stays in the temporary directory.
TEST_F(TiffFileTest, FifoGetsTheImageThroughATemporaryFile) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.file("tmp"));
  const char* tmpdir = std::getenv("TMPDIR");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = tmpdir ? tmpdir : "";
  setenv("TMPDIR", dir.file("tmp").c_str(), 1);
  // The read end is opened first and without blocking, because opening a FIFO for writing waits
  // for a reader and this one thread plays both parts. Nothing is read until the writer has
  // finished, so the image has to fit in the pipe's buffer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const FatalReport report = fatalErrorOf([&] { writeSmallImage(fifo); });
  // A variable that was unset before is unset again, not left as an empty string.
  tmpdir ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  EXPECT_EQ(report.text, "(no error)");
  std::string image(4096, '\0');
  const ssize_t got = read(reader, image.data(), image.size());
  close(reader);
  ASSERT_GT(got, 0);
  image.resize(static_cast<std::size_t>(got));
  // The same image written to a regular file supplies the expected bytes, so the FIFO must deliver
  // an exact copy.
  writeSmallImage(path);
  EXPECT_EQ(image, slurp(path));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
}

// A failed write leaves an earlier file untouched and no partial or temporary file, and
// only libtiff's own report on standard error: the abandoned file is not completed,
// which would write and fail again.
TEST_F(TiffFileTest, FailedWritesAreFatalAndLeaveTheOldFile) {
  const unsigned char data = 0x5A;
  const struct {
    const char* name;
    // A plain function pointer takes only lambdas without captures, which is why path and data are
    // passed as arguments.
    void (*write)(TiffFile& tif, const std::string& path, const unsigned char& data);
    std::string libtiffReport;
  } cases[] = {
      {"strip",
       [](TiffFile& tif, const std::string& path, const unsigned char& data) {
         makeWritesFail(path);
         tif.writeStrip(0, &data, 1);
       },
       "TIFFAppendToStrip: Write error at scanline 0.\n"},
      // The flush and then the close each try to write the header.
      {"completion",
       [](TiffFile& tif, const std::string& path, const unsigned char& data) {
         // Written while the descriptor still works, so the failure falls to close.
         tif.writeStrip(0, &data, 1);
         makeWritesFail(path);
         tif.close();
       },
       path + ": Error writing TIFF header.\n" + path + ": Error writing TIFF header.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so both start with an old file to preserve.
    dir.write("out.tif", "old contents");
    testing::internal::CaptureStderr();
    const FatalReport report = fatalErrorOf([&] {
      // The exception destroys tif before the capture ends, so anything its destructor made
      // libtiff print would show up in err.
      TiffFile tif(path, settingsOf(8, 1, 1));
      c.write(tif, path, data);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // The kind is left out, so it is FatalReport's default, RUN_ERROR.
    EXPECT_EQ(report, FatalReport{"cannot write output file '" + path + "'"});
    EXPECT_EQ(err, c.libtiffReport);
    EXPECT_EQ(slurp(path), "old contents");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tif"});
  }
}

// Classic TIFF ends at 4 GB. A sparse file that already reaches just below the limit
// makes the library meet it after a few strips, without writing 4 GB; BigTIFF goes on.
TEST_F(TiffFileTest, ClassicTiffSizeLimitNamesBigTiff) {
  const std::uint32_t width = 8192, height = 64, rowsPerStrip = 16;
  // A strip is 8192 / 8 * 16 = 16384 bytes. The value 0x55 differs from the zeros of the sparse
  // file, so data read back from the wrong place would be noticed.
  const std::vector<unsigned char> strip(width / 8 * rowsPerStrip, 0x55);
  for (const bool bigtiff : {false, true}) {
    SCOPED_TRACE(bigtiff ? "BigTIFF" : "classic");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Leaves a gap of 65536 bytes below 4 GiB, exactly the four uncompressed strips of 16384.
    // Appending them all takes the end of the file to 2^32, which no longer fits a 32-bit offset.
    ASSERT_EQ(ftruncate(fd, (off_t{4} << 30) - 65536), 0);
    TiffSettings settings =
        settingsOf(width, height, rowsPerStrip, 2400.0, 2400.0, COMPRESSION_NONE);
    settings.bigtiff = bigtiff;
    testing::internal::CaptureStderr();
    const FatalReport report = fatalErrorOf([&] {
      // Passing the descriptor makes the writer use the sparse file itself, so its length counts
      // towards the limit.
      TiffFile tif(fd, path, settings);
      for (unsigned k = 0; k < height / rowsPerStrip; ++k)
        tif.writeStrip(k, strip.data(), strip.size());
      tif.close();
    });
    const std::string err = testing::internal::GetCapturedStderr();
    if (bigtiff) {
      EXPECT_EQ(report.text, "(no error)");
      const TiffImage img = readTiff(path);
      ASSERT_TRUE(img.ok);
      EXPECT_EQ(img.height, height);
      EXPECT_EQ(img.data, std::vector<std::uint8_t>(width / 8 * height, 0x55));
    } else {
      EXPECT_EQ(report, FatalReport{"output file '" + path +
                                    "' exceeds the 4 GB limit of classic TIFF; use --bigtiff"});
      EXPECT_EQ(err, "TIFFAppendToStrip: Maximum TIFF file size exceeded.\n");
    }
    unlink(path.c_str());
  }
}

TEST(TiffText, IsSevenBitAsciiThatKeepsEveryByteReadable) {
  const struct {
    std::string text;
    const char* ascii;
  } cases[] = {
      {"top.gbr", "top.gbr"},
      {"caf\xC3\xA9.gbr", "caf\\xC3\\xA9.gbr"},
      {"a\\b", "a\\\\b"},
      {"tab\there\x7f\x01", "tab\\x09here\\x7F\\x01"},
  };
  // The two UTF-8 bytes of the accented letter are escaped one by one. A backslash in the text is
  // doubled, so it cannot be mistaken for the start of an escape, and control bytes such as tab
  // become \x09.
  for (const auto& c : cases) EXPECT_EQ(tiffAscii(c.text), c.ascii) << c.text;
  // 951782400 is 11016 days of 86400 seconds after the start of 1970, which is midnight UTC on the
  // leap day of 2000. The expected text holds in any time zone the tests run in.
  EXPECT_EQ(tiffDateTime(951782400, true), "2000:02:29 00:00:00");
}

}  // namespace
