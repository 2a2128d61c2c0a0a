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

struct ParseCase {
  const char* name;
  Args args;
  Invocation expected;
};

std::vector<ParseCase> ParseCases() {
  const auto compose = [](std::string output, Args operands) {
    return Invocation{Command::kCompose, std::move(output), "", false, std::move(operands)};
  };
  const auto decompose = [](std::string folder, std::string container) {
    return Invocation{Command::kDecompose, "", std::move(folder), false, {std::move(container)}};
  };
  const auto info = [](bool json, std::string container) {
    return Invocation{Command::kInfo, "", "", json, {std::move(container)}};
  };
  const Invocation help{};
  return {
      {"Help", {"--help"}, help},
      {"ShortHelp", {"-h"}, help},
      {"HelpAfterACommand", {"compose", "--help"}, help},
      {"HelpAfterAnOperand", {"info", "x", "-h"}, help},
      {"HelpWinsOverAnError", {"frobnicate", "-o", "--help"}, help},
      {"Version", {"--version"}, {Command::kVersion, "", "", false, {}}},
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
  };
}

class ParseArgumentsTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgumentsTable, GivesTheInvocation) {
  const Invocation& expected = GetParam().expected;
  const Invocation got = ParseArguments(GetParam().args);
  EXPECT_EQ(got.command, expected.command);
  EXPECT_EQ(got.output, expected.output);
  EXPECT_EQ(got.folder, expected.folder);
  EXPECT_EQ(got.json, expected.json);
  EXPECT_EQ(got.operands, expected.operands);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ParseArgumentsTable, ::testing::ValuesIn(ParseCases()),
                         [](const auto& p) { return std::string(p.param.name); });

struct UsageCase {
  Args args;
  const char* message;
};

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWith2AndTheReason) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(cli::Run(GetParam().args, out, err), kExitUsage);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), std::string("quenbrel-cli: ") + GetParam().message +
                           "\nTry \"quenbrel-cli --help\".\n");
}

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
    }));

}  // namespace
}  // namespace quenbrel::cli
