// The command line in-process: what ParseArguments makes of the arguments, and every usage error
// with its exact text and exit status 2, before anything is read or written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace quenbrel::cli {
namespace {

using Args = std::vector<std::string>;

// One named command line and the Invocation that ParseArguments must return for it.
struct ParseCase {
  const char* name;
  Args args;
  Invocation expected;
};

// Starts from a default Invocation, so every field a case does not set keeps its default and is
// still compared.
Invocation Make(Command command, Args operands) {
  Invocation invocation;
  invocation.command = command;
  invocation.operands = std::move(operands);
  return invocation;
}

std::vector<ParseCase> ParseCases() {
  // Each helper sets just the fields its command uses and leaves the rest at their defaults.
  const auto compose = [](std::string output, Args operands) {
    Invocation invocation = Make(Command::kCompose, std::move(operands));
    invocation.output = std::move(output);
    return invocation;
  };
  const auto decompose = [](std::string folder, std::string container) {
    Invocation invocation = Make(Command::kDecompose, {std::move(container)});
    invocation.folder = std::move(folder);
    return invocation;
  };
  const auto info = [](bool json, std::string container) {
    Invocation invocation = Make(Command::kInfo, {std::move(container)});
    invocation.json = json;
    return invocation;
  };

  // Both --dither switches and the steps placed between the operands end up in steps, and the
  // operands keep their order.
  Invocation every_step = compose("", {"a.png", "b.jpg"});
  every_step.steps.fit = imaging::PictureSize{800, 480};
  // #FF8000 is stored with red in the low byte, giving 0x0080FF.
  every_step.steps.background = 0x0080FFu;
  every_step.steps.dither = true;
  every_step.steps.expect = imaging::PictureSize{800, 480};
  Invocation replace = Make(Command::kReplace, {"c.dll"});
  replace.output = "new.dll";
  replace.steps.fill = imaging::PictureSize{240, 320};
  // replacements has one entry per slot, with slot N at index N-1. Slots not named stay nullopt,
  // and 4=- keeps the dash as its value.
  replace.replacements = {std::nullopt, "b.jpg", std::nullopt, "-"};
  // Slots may come in any order, and only the first '=' splits, so 3=x=y.png puts x=y.png in slot
  // 3.
  Invocation replace_any_order = Make(Command::kReplace, {"c.dll"});
  replace_any_order.replacements = {"a.bmp", std::nullopt, "x=y.png", std::nullopt};
  // After --, an operand starting with a dash is a container or picture, not an option.
  Invocation replace_dash = Make(Command::kReplace, {"-c.dll"});
  replace_dash.replacements = {std::nullopt, "-x.png", std::nullopt, std::nullopt};
  Invocation png = decompose("", "c.dll");
  png.png = true;
  // --help anywhere gives the default Invocation, even after a command, after an operand, or where
  // the line would otherwise be an error.
  const Invocation help{};
  // Option values may be attached, joined by '=' in the long form only, or given as the next
  // argument. -o=x keeps the '=' in the value, and a separate value is taken even when it looks
  // like an option. In compose, the operands - and empty strings are kept as given.
  return {
      {"Help", {"--help"}, help},
      {"ShortHelp", {"-h"}, help},
      {"HelpAfterACommand", {"compose", "--help"}, help},
      {"HelpAfterAnOperand", {"info", "x", "-h"}, help},
      {"HelpWinsOverAnError", {"frobnicate", "-o", "--help"}, help},
      {"Version", {"--version"}, Make(Command::kVersion, {})},
      {"ComposeDefaultOutput", {"compose", "a.bmp"}, compose("", {"a.bmp"})},
      {"ComposeEmptySlots",
       {"compose", "-o", "out.dll", "a.bmp", "-", "", "d.bmp"},
       compose("out.dll", {"a.bmp", "-", "", "d.bmp"})},
      {"OutputAttached", {"compose", "-oout.dll", "a"}, compose("out.dll", {"a"})},
      {"OutputWithEquals", {"compose", "--output=o u t.dll", "a"}, compose("o u t.dll", {"a"})},
      {"OutputAfterTheSlots", {"compose", "a", "b", "--output", "o"}, compose("o", {"a", "b"})},
      {"AShortOptionKeepsAnEqualsSign", {"compose", "-o=x", "a"}, compose("=x", {"a"})},
      {"AValueMayLookLikeAnOption", {"compose", "-o", "--", "a"}, compose("--", {"a"})},
      {"DoubleDashEndsTheOptions",
       {"compose", "--", "-a.bmp", "--", "--help"},
       compose("", {"-a.bmp", "--", "--help"})},
      {"Decompose", {"decompose", "c.dll"}, decompose("", "c.dll")},
      {"DecomposeDir", {"decompose", "-d", "out", "c.dll"}, decompose("out", "c.dll")},
      {"DecomposeDirAttached", {"decompose", "-dout", "c.dll"}, decompose("out", "c.dll")},
      {"DecomposeDirWithEquals",
       {"decompose", "--dir=分解 结果", "c.dll"},
       decompose("分解 结果", "c.dll")},
      {"Info", {"info", "c.dll"}, info(false, "c.dll")},
      {"InfoJson", {"info", "c.dll", "--json"}, info(true, "c.dll")},
      {"ASwitchMayBeRepeated", {"info", "--json", "--json", "c.dll"}, info(true, "c.dll")},
      {"ComposeWithEveryStep",
       {"compose", "--fit", "800x480", "a.png", "--background=#FF8000", "--dither", "--dither",
        "--expect", "800x480", "b.jpg"},
       every_step},
      {"Replace",
       {"replace", "--fill=240x320", "-o", "new.dll", "c.dll", "4=-", "2=b.jpg"},
       replace},
      {"ReplaceTakesTheFirstEqualsSign",
       {"replace", "c.dll", "3=x=y.png", "1=a.bmp"},
       replace_any_order},
      {"ReplaceAfterDoubleDash", {"replace", "--", "-c.dll", "2=-x.png"}, replace_dash},
      {"DecomposePng", {"decompose", "--png", "c.dll"}, png},
  };
}

// Names a failing case by its name instead of printing its arguments.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseArgumentsTable : public ::testing::TestWithParam<ParseCase> {};

// Comparing field by field makes a failure name the field; the whole comparison at the end catches
// any other field Invocation holds.
TEST_P(ParseArgumentsTable, GivesTheInvocation) {
  const Invocation& expected = GetParam().expected;
  const Invocation got = ParseArguments(GetParam().args);
  EXPECT_EQ(got.command, expected.command);
  EXPECT_EQ(got.output, expected.output);
  EXPECT_EQ(got.folder, expected.folder);
  EXPECT_EQ(got.json, expected.json);
  EXPECT_EQ(got.operands, expected.operands);
  EXPECT_EQ(got.steps.fit, expected.steps.fit);
  EXPECT_EQ(got.steps.fill, expected.steps.fill);
  EXPECT_EQ(got.steps.background, expected.steps.background);
  EXPECT_EQ(got.steps.dither, expected.steps.dither);
  EXPECT_EQ(got.steps.expect, expected.steps.expect);
  EXPECT_EQ(got.png, expected.png);
  EXPECT_EQ(got.replacements, expected.replacements);
  EXPECT_TRUE(got == expected) << "a field the checks above leave out";
}

// Case names become the test names, so each must be a unique identifier.
INSTANTIATE_TEST_SUITE_P(CommandLines, ParseArgumentsTable, ::testing::ValuesIn(ParseCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A command line that must be refused, and the reason text that follows the program's prefix.
struct UsageCase {
  Args args;
  std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.message; }

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// Sizes are WIDTHxHEIGHT with a lowercase x and no spaces, each side from 1 to 16384, so 800,
// 0x480, 16385x1, 800X480 and a leading space are all refused.
std::string SizeNeeded(const std::string& option) {
  return "option " + option + " needs a size WIDTHxHEIGHT such as 800x480, each from 1 to 16384";
}
// The colour must be # followed by exactly six hex digits; a word such as red, five digits or
// seven digits all fail.
constexpr char kColourNeeded[] = "option --background needs a colour #RRGGBB such as #FFFFFF";

TEST_P(UsageErrors, ExitWith2AndTheReason) {
  std::ostringstream out;
  std::ostringstream err;
  // A usage error leaves out empty and puts its reason on err, between the program's prefix and a
  // pointer to --help.
  EXPECT_EQ(cli::Run(GetParam().args, out, err), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), std::string("quenbrel-cli: ") + GetParam().message +
                           "\nTry \"quenbrel-cli --help\".\n");
}

// Cases worth noting: -- before a command is an unknown option, not an end of options. Five
// identical files still count as five. A duplicate -o is reported before the emptiness of its
// value. --json takes no value and is not an operand. --background takes the next argument as its
// value even when it is a file, here a. Slot 1 alone may not be set to -.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrors,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{""}, "unknown command \"\""},
        {{"--verbose"}, "unknown option --verbose"},
        {{"--", "--help"}, "unknown option --"},
        {{"--version", "compose"}, "--version takes no arguments"},
        {{"compose"}, "compose needs at least the file of slot 1"},
        {{"compose", "--", "a", "b", "c", "d", "e"}, "compose takes at most 4 files, one per slot"},
        {{"compose", "a.bmp", "a.bmp", "a.bmp", "a.bmp", "a.bmp"},
         "compose takes at most 4 files, one per slot"},
        {{"compose", "-o"}, "option -o needs a value"},
        {{"compose", "a.bmp", "--output"}, "option --output needs a value"},
        {{"compose", "-o", "", "a.bmp"}, "option -o needs a path"},
        {{"compose", "-o", "-", "a.bmp"}, "option -o needs a path"},
        {{"compose", "--output=", "a.bmp"}, "option --output needs a path"},
        {{"compose", "-o-", "a.bmp"}, "option -o needs a path"},
        {{"compose", "-o", "x", "-o", "y", "a.bmp"}, "option -o given twice"},
        {{"compose", "-o", "x", "--output=y", "a.bmp"}, "option --output given twice"},
        {{"compose", "-o", "x", "-o", "", "a.bmp"}, "option -o given twice"},
        {{"compose", "-x", "a.bmp"}, "unknown option -x for compose"},
        {{"compose", "--json", "a.bmp"}, "unknown option --json for compose"},
        {{"decompose"}, "decompose needs a container"},
        {{"decompose", "c.dll", "c.dll"}, "decompose takes one container"},
        {{"decompose", "-o", "x", "c.dll"}, "unknown option -o for decompose"},
        {{"decompose", "--dir"}, "option --dir needs a value"},
        {{"info"}, "info needs a container"},
        {{"info", "--json"}, "info needs a container"},
        {{"info", "a", "b"}, "info takes one container"},
        {{"info", "--json=yes", "c.dll"}, "unknown option --json=yes for info"},
        {{"info", "--jsonx", "c.dll"}, "unknown option --jsonx for info"},
        {{"info", "-d", ".", "c.dll"}, "unknown option -d for info"},
        {{"compose", "--fit", "800", "a"}, SizeNeeded("--fit")},
        {{"compose", "--fill=0x480", "a"}, SizeNeeded("--fill")},
        {{"compose", "--expect", "16385x1", "a"}, SizeNeeded("--expect")},
        {{"replace", "--fit", "800X480", "c", "1=a"}, SizeNeeded("--fit")},
        {{"compose", "--fit", " 800x480", "a"}, SizeNeeded("--fit")},
        {{"compose", "--fit", "1x1", "--fill", "2x2", "a"},
         "options --fit and --fill exclude each other"},
        {{"compose", "--fit", "1x1", "--fit=2x2", "a"}, "option --fit given twice"},
        {{"compose", "--background", "red", "a"}, kColourNeeded},
        {{"compose", "--background=#12345", "a"}, kColourNeeded},
        {{"compose", "--background=#1234567", "a"}, kColourNeeded},
        {{"compose", "--background", "a"}, kColourNeeded},
        {{"compose", "--dither=yes", "a"}, "unknown option --dither=yes for compose"},
        {{"compose", "--png", "a"}, "unknown option --png for compose"},
        {{"decompose", "--fit", "1x1", "c"}, "unknown option --fit for decompose"},
        {{"info", "--png", "c"}, "unknown option --png for info"},
        {{"replace", "c.dll"}, "replace needs a container and at least one N=PICTURE"},
        {{"replace", "c", "1=a", "2=b", "3=c", "4=d", "1=e"},
         "replace takes at most 4 N=PICTURE, one per slot"},
        {{"replace", "c", "a.png"}, "\"a.png\" is not N=PICTURE with a slot N from 1 to 4"},
        {{"replace", "c", "0=a"}, "\"0=a\" is not N=PICTURE with a slot N from 1 to 4"},
        {{"replace", "c", "5=a"}, "\"5=a\" is not N=PICTURE with a slot N from 1 to 4"},
        {{"replace", "c", "12=a"}, "\"12=a\" is not N=PICTURE with a slot N from 1 to 4"},
        {{"replace", "c", ""}, "\"\" is not N=PICTURE with a slot N from 1 to 4"},
        {{"replace", "c", "2="}, "slot 2 needs a picture, or \"-\" for none"},
        {{"replace", "c", "1=-"}, "slot 1 cannot be left without a picture"},
        {{"replace", "c", "2=a", "3=-", "2=b"}, "slot 2 given twice"},
        {{"replace", "-d", "x", "c", "1=a"}, "unknown option -d for replace"},
    }));

}  // namespace
}  // namespace quenbrel::cli
