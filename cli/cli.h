// quenbrel-cli: the window's two jobs from a shell, and an inspector for containers.
//
//   quenbrel-cli compose [PICTURE OPTIONS] [-o OUT] SLOT1 [SLOT2 [SLOT3 [SLOT4]]]
//   quenbrel-cli replace [PICTURE OPTIONS] [-o OUT] CONTAINER N=PICTURE...
//   quenbrel-cli decompose [--png] [-d DIR] CONTAINER
//   quenbrel-cli info [--json] CONTAINER
//   quenbrel-cli verify [--expect WxH] [--json] CONTAINER...
//   quenbrel-cli --help | --version
//
// compose and decompose run the very sequences the window runs (jobs/jobs.h) through a host
// without a window, so that, given BMP files and no option, both write the same bytes. Exit
// status: 0 done, 1 the job failed (its text on standard error, as the window's error box shows
// it) or a container verified is NOT OK, 2 the command line is wrong.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/slot_picture.h"

namespace quenbrel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

enum class Command { kHelp, kVersion, kCompose, kDecompose, kInfo, kReplace, kVerify };

// A command line taken apart. An option's field keeps its zero value when the option is not
// given, and the command then does its default.
struct Invocation {
  Command command = Command::kHelp;
  std::string output;  // compose, replace: the container to write; empty for the default
  std::string folder;  // decompose: where 1.bmp .. 4.bmp go; empty for the current folder
  bool json = false;   // info, verify
  // compose: the slots' files in order, "" for a slot without one; verify: the containers;
  // otherwise the container.
  std::vector<std::string> operands;
  imaging::PictureSteps steps;  // compose, replace; verify takes only expect
  bool png = false;    // decompose: 1.png .. 4.png
  // replace: the new file of each slot named, "-" for a slot without a picture.
  std::array<std::optional<std::string>, kSlotCount> replacements;

  friend bool operator==(const Invocation&, const Invocation&) = default;
};

// A command line that names no valid command; what() says what is wrong with it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program's name. "-" and "" name a slot without a file; "--"
// ends the options. --help or -h anywhere asks for the help text. Throws UsageError.
Invocation ParseArguments(const std::vector<std::string>& args);

// Runs one command line and gives the exit status. Reports go to out, errors to err.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The text of --help.
std::string HelpText();

}  // namespace quenbrel::cli
