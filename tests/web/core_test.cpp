// The page's core against the window's sequence and the command line: each job on the same inputs
// through all three front ends, which must write the same bytes and say the same things.
#include "web/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "cli/cli.h"
#include "io/by_path.h"
#include "tests/app/file_host.h"
#include "tests/support/bmp_file.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Variant;

// What a front end made of a job: the files it wrote (the container, or 1.bmp .. 4.bmp, "" where
// it wrote none), and what it said: the done message, or the message or error that stopped it.
struct Result {
  std::vector<std::string> files;
  std::string said;
  // Defaulted equality compares both the files and the message, so EXPECT_EQ compares whole
  // results.
  friend bool operator==(const Result&, const Result&) = default;
};

void PrintTo(const Result& r, std::ostream* os) {
  *os << "said \"" << r.said << "\", files";
  // Prints only the sizes of the files, keeping failure messages readable.
  for (const std::string& file : r.files) *os << " (" << file.size() << " bytes)";
}

// The page's core, as the page calls it: each slot's bytes, then the compose.
Result PageCompose(const std::array<std::string, kSlotCount>& files,
                   const std::vector<std::string>& options) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string& file = files[static_cast<std::size_t>(slot)];
    // An empty slot is cleared explicitly, so a slot left over from an earlier test holds nothing.
    if (file.empty()) {
      EXPECT_EQ(qb_set_slot(slot, kQbSlotEmpty, "", 0, 0), kQbDone);
      continue;
    }
    const std::string bytes = test::ReadBytes(file);
    // The bytes go into the core's input buffer before qb_set_slot, which takes them together with
    // the path used in its messages.
    std::memcpy(qb_input(static_cast<int>(bytes.size())), bytes.data(), bytes.size());
    EXPECT_EQ(qb_set_slot(slot, kQbSlotFile, file.c_str(), 0, 0), kQbDone);
  }
  // Only the size, scale and dither come from options; the background stays black.
  std::string size, scale = "none", background = "#000000";
  bool dither = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == "--fit" || options[i] == "--fill") {
      size = options[++i];
      // For "--fit 4x4" the size becomes "4x4" and the scale becomes "fit", which is the flag
      // without its leading "--".
      scale = options[i - 1].substr(2);
    } else if (options[i] == "--expect") {
      // --expect sets a size but leaves the scale at "none".
      size = options[++i];
    } else if (options[i] == "--dither") {
      dither = true;
    }
  }
  Result result;
  const int status = qb_compose(size.c_str(), scale.c_str(), background.c_str(), dither ? 1 : 0);
  // The text is read whatever the status: the done message or the reason for stopping.
  result.said = qb_text();
  if (status == kQbDone) {
    // On success, output 0 is the container.
    result.files.emplace_back(reinterpret_cast<const char*>(qb_output(0)),
                              static_cast<std::size_t>(qb_output_size(0)));
  }
  return result;
}

// quenbrel-cli in this process; its warnings go to warnings.
Result CliRun(std::vector<std::string> args, const std::vector<std::string>& outputs,
              std::vector<std::string>* warnings = nullptr) {
  std::ostringstream out, err;
  // Runs the command line in this process, with both streams captured as text.
  const int status = cli::Run(args, out, err);
  Result result;
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("quenbrel-cli: ")) {
      // 14 is the length of the prefix, so a warning keeps only its message.
      if (warnings) warnings->push_back(line.substr(14));
    } else {
      // Any other line of standard error is what stopped the run; the last such line is kept.
      result.said = line;
    }
  }
  if (status == 0) {
    const std::string done = out.str();
    // The done message is the last line of standard output. For "a\nDone\n" (7 bytes), rfind from
    // position 5 finds position 1, substr gives "Done\n", and pop_back removes the newline; output
    // of a single line gives npos + 1, which is 0, so the whole line.
    result.said = done.substr(done.rfind('\n', done.size() - 2) + 1);
    result.said.pop_back();
    for (const std::string& file : outputs) {
      // A missing output is "" so that positions still match the names.
      result.files.push_back(std::filesystem::exists(file) ? test::ReadBytes(file) : "");
    }
  }
  return result;
}

struct ComposeCase {
  const char* name;
  std::array<std::string, kSlotCount> slots;  // fixture names, "" for none
  std::vector<std::string> options;           // quenbrel-cli's; the window takes none
  std::vector<std::string> warnings;          // the command line's
  std::string said;                           // "" for the done message
};

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

// The pictures the cases pick from, by name.
void WriteFixtures(const test::TempDir& dir) {
  // Four variants of one 4 x 3 picture, so that they agree in size.
  test::WriteBytes(dir.File("pal8.bmp"), test::Build(Variant::kPal8, 4, 3));
  test::WriteBytes(dir.File("rgb24.bmp"), test::Build(Variant::kRgb24, 4, 3));
  test::WriteBytes(dir.File("rgb565.bmp"), test::Build(Variant::kRgb565, 4, 3));
  test::WriteBytes(dir.File("rle8.bmp"), test::Build(Variant::kRle8, 4, 3));
  // A different size, for the cases about mismatched sizes.
  test::WriteBytes(dir.File("wide.bmp"), test::Build(Variant::kRgb24, 5, 2));
  std::string bad = test::Build(Variant::kRgb24, 4, 3);
  test::Patch(bad, test::kBitCountField, 7, 2);  // no such depth
  test::WriteBytes(dir.File("bad.bmp"), bad);
  imaging::Picture pattern = imaging::Picture::Filled(6, 4, 0xFF000000);
  for (int y = 0; y < pattern.height; ++y) {
    for (int x = 0; x < pattern.width; ++x) {
      // Pixel (2, 1) is 0xFF503CC8: red is 40x, green 60y and blue 200. At most x 5 and y 3, so
      // red is 200 and green 180, and no channel passes 255.
      pattern.Row(y)[x] =
          0xFF000000u | static_cast<std::uint32_t>(x * 40 << 16 | y * 60 << 8 | 200);
    }
  }
  imaging::WritePng(dir.File("pattern.png"), pattern);
}

// An empty said expects the done message; "DIR/" in said stands for the temporary folder and is
// replaced in the test.
const ComposeCase kComposeCases[] = {
    {"FourBmpVariants", {"pal8.bmp", "rgb24.bmp", "rgb565.bmp", "rle8.bmp"}, {}, {}, ""},
    {"SlotsLeftEmpty", {"rgb24.bmp", "", "pal8.bmp", ""}, {}, {}, ""},
    {"MixedSizesWarn",
     {"rgb24.bmp", "wide.bmp", "", ""},
     {},
     {"slot 2 is 5 x 2, slot 1 is 4 x 3: a device shows pictures of one screen size"},
     ""},
    {"APngWithoutOptions",
     {"pattern.png", "rgb24.bmp", "", ""},
     {},
     {"slot 2 is 4 x 3, slot 1 is 6 x 4: a device shows pictures of one screen size"},
     ""},
    {"ABadPicture",
     {"rgb24.bmp", "bad.bmp", "", ""},
     {},
     {},
     "slot 2 (DIR/bad.bmp): Bitmap image is not valid."},
    {"NoFirstSlot", {"", "rgb24.bmp", "", ""}, {}, {}, "开机BMP文件不存在！"},
    {"FitAndDither", {"pattern.png", "wide.bmp", "", ""}, {"--fit", "4x4", "--dither"}, {}, ""},
    {"ExpectNotMet",
     {"rgb24.bmp", "wide.bmp", "", ""},
     {"--expect", "4x3"},
     {},
     "Not the expected 4 x 3: slot 2 is 5 x 2."},
};

class FrontEnds : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(FrontEnds, ComposeTheSameBytesAndSayTheSame) {
  const ComposeCase& c = GetParam();
  const test::TempDir dir;
  WriteFixtures(dir);
  std::array<std::string, kSlotCount> files;
  for (std::size_t at = 0; at < kSlotCount; ++at) {
    if (!c.slots[at].empty()) files[at] = dir.File(c.slots[at]);
  }
  std::string said = c.said.empty() ? std::string(kComposeDone) : c.said;
  // Replaces "DIR/" with the folder's own path, which already ends in "/".
  if (const auto at = said.find("DIR/"); at != std::string::npos) said.replace(at, 4, dir.Folder());

  std::vector<std::string> args = {"compose"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"-o", dir.File("cli.dll")});
  // Slots are passed in order after the output, with "-" for an empty one, so slot numbers stay in
  // place.
  for (const std::string& file : files) args.push_back(file.empty() ? "-" : file);
  std::vector<std::string> warnings;
  const Result cli = CliRun(args, {dir.File("cli.dll")}, &warnings);
  EXPECT_EQ(cli.said, said);
  EXPECT_EQ(warnings, c.warnings);

  // The page must match the command line exactly: the same bytes, or no bytes on failure, and the
  // same message.
  EXPECT_EQ(PageCompose(files, c.options), cli);

  // The window composes BMP files without options, from a first slot it has.
  const bool bmp_only = std::all_of(c.slots.begin(), c.slots.end(), [](const std::string& name) {
    return name.empty() || name.ends_with(".bmp");
  });
  // So only FourBmpVariants, SlotsLeftEmpty, MixedSizesWarn and ABadPicture go through the window
  // as well.
  if (!c.options.empty() || files[0].empty() || !bmp_only) return;
  test::FileHost window;
  for (int slot = 0; slot < kSlotCount; ++slot)
    window.SetSlotFile(slot, files[static_cast<std::size_t>(slot)]);
  Result shown;
  try {
    ComposeCommand(window, dir.File("window.dll"));
    shown = {{test::ReadBytes(dir.File("window.dll"))}, kComposeDone};
  } catch (const Error& e) {
    // The message is the text the window's error box would show.
    shown.said = ErrorBoxText(e.what());
  }
  if (cli.files.empty()) {
    EXPECT_TRUE(shown.files.empty()) << "the window wrote what the command line refused";
    // The window's message only has to appear within the command line's message, not equal it.
    EXPECT_NE(cli.said.find(shown.said), std::string::npos) << shown.said;
  } else {
    EXPECT_EQ(shown, cli);
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FrontEnds, ::testing::ValuesIn(kComposeCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Decompose of one container by all three: the same 1.bmp .. 4.bmp.
TEST(FrontEnds, DecomposeTheSamePictures) {
  const test::TempDir dir;
  WriteFixtures(dir);
  const std::string container = dir.File("StartUpRes.dll");
  // Slot 2 is "-", so the container holds no picture for it.
  ASSERT_EQ(CliRun({"compose", "-o", container, dir.File("pal8.bmp"), "-", dir.File("rle8.bmp"),
                    dir.File("wide.bmp")},
                   {})
                .said,
            kComposeDone);
  std::vector<std::string> names;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // The paths where the command line is expected to put each slot's picture.
    names.push_back(DecomposedFilePath(dir.Folder() + "cli/", slot));
  }
  std::filesystem::create_directory(dir.File("cli"));
  const Result cli = CliRun({"decompose", "-d", dir.File("cli"), container}, names);
  EXPECT_EQ(cli.said, kDecomposeDone);
  ASSERT_EQ(cli.files.size(), 4u);
  EXPECT_EQ(cli.files[1], "");  // no picture in slot 2

  const std::string bytes = test::ReadBytes(container);
  std::memcpy(qb_input(static_cast<int>(bytes.size())), bytes.data(), bytes.size());
  ASSERT_EQ(qb_decompose(), kQbDone) << qb_text();
  Result page{{}, qb_text()};
  // The page's decompose returns one output per slot, in slot order, read by index.
  for (int i = 0; i < qb_output_count(); ++i) {
    page.files.emplace_back(reinterpret_cast<const char*>(qb_output(i)),
                            static_cast<std::size_t>(qb_output_size(i)));
  }
  EXPECT_EQ(page, cli);

  std::filesystem::create_directory(dir.File("window"));
  test::FileHost window;
  DecomposeCommand(window, container, dir.File("window") + "/");
  Result shown{{}, kDecomposeDone};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string file = DecomposedFilePath(dir.File("window") + "/", slot);
    // A slot without a picture gives "", like CliRun does, so the three results compare directly.
    shown.files.push_back(std::filesystem::exists(file) ? test::ReadBytes(file) : "");
  }
  EXPECT_EQ(shown, cli);
}

// The warm-up while the page loads changes nothing of a compose, and the verify of the core's
// own container (the page's check before it saves) is verify of the bytes it hands over.
TEST(PageCore, WarmUpAndTheVerifyOfTheComposedContainer) {
  const test::TempDir dir;
  WriteFixtures(dir);
  const std::array<std::string, kSlotCount> files{dir.File("pal8.bmp"), "", dir.File("rle8.bmp"),
                                                  ""};
  // The compose before the warm-up is the reference for the one after it.
  const Result before = PageCompose(files, {});
  ASSERT_EQ(before.files.size(), 1u) << before.said;
  ASSERT_EQ(qb_warm(), kQbDone) << qb_text();
  const Result after = PageCompose(files, {});
  EXPECT_EQ(after, before);

  // Before the save, without digests: the same reasons.
  ASSERT_EQ(qb_verify_composed("StartUpRes.dll", "7x3", 0), kQbDone) << qb_text();
  ASSERT_EQ(qb_number(0), 0);
  std::vector<std::string> reasons;
  // Output 0 is left out; only the reasons from index 1 on are compared with the run that has
  // digests.
  for (int i = 1; i < qb_output_count(); ++i) {
    reasons.emplace_back(reinterpret_cast<const char*>(qb_output(i)),
                         static_cast<std::size_t>(qb_output_size(i)));
  }
  ASSERT_EQ(qb_verify_composed("StartUpRes.dll", "7x3", 1), kQbDone) << qb_text();
  const std::string composed_text = qb_text();
  std::vector<std::string> composed_outputs;
  for (int i = 0; i < qb_output_count(); ++i) {
    composed_outputs.emplace_back(reinterpret_cast<const char*>(qb_output(i)),
                                  static_cast<std::size_t>(qb_output_size(i)));
  }
  // The bytes of the composed container, passed in as the page would pass a file for checking.
  const std::string& bytes = after.files[0];
  std::memcpy(qb_input(static_cast<int>(bytes.size())), bytes.data(), bytes.size());
  ASSERT_EQ(qb_verify("StartUpRes.dll", "7x3"), kQbDone) << qb_text();
  // Checking the core's own container must say the same as checking those bytes.
  EXPECT_EQ(composed_text, qb_text());
  ASSERT_EQ(qb_output_count(), static_cast<int>(composed_outputs.size()));
  // 7 x 3 was asked for while the pictures are 4 x 3, so at least one reason must follow output 0.
  EXPECT_GT(composed_outputs.size(), 1u) << "a reason: the pictures are not 7 x 3";
  EXPECT_EQ(reasons,
            std::vector<std::string>(composed_outputs.begin() + 1, composed_outputs.end()));
  for (int i = 0; i < qb_output_count(); ++i) {
    EXPECT_EQ(composed_outputs[static_cast<std::size_t>(i)],
              std::string(reinterpret_cast<const char*>(qb_output(i)),
                          static_cast<std::size_t>(qb_output_size(i))));
  }
  // The container is let go after the verdict with digests.
  EXPECT_EQ(qb_verify_composed("StartUpRes.dll", "", 1), kQbFailed);
}

}  // namespace
}  // namespace quenbrel
