#include "cli/cli.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "cli/info.h"
#include "jobs/jobs.h"
#include "platform/errors.h"
#include "platform/paths.h"

#ifndef QUENBREL_VERSION
#define QUENBREL_VERSION "unknown"
#endif

namespace quenbrel::cli {
namespace {

constexpr char kProgram[] = "quenbrel-cli";

// The jobs' host for a shell: no window, the reports as lines of text.
class ShellHost final : public HeadlessHost {
 public:
  ShellHost(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // A compose records a named file that is not there as a slot without a picture, as the
  // window does; the window's info label says so, here a warning does.
  void WarnAboutMissingFiles() { warn_missing_ = true; }

  int ShowSlot(int slot) override {
    const int loaded = HeadlessHost::ShowSlot(slot);
    if (warn_missing_ && loaded == 0 && !SlotFile(slot).empty()) {
      err_ << kProgram << ": slot " << slot + 1 << ": \"" << SlotFile(slot)
           << "\" does not exist, recorded without a picture" << std::endl;
    }
    return loaded;
  }

  void ShowMessage(const std::string& text) override { out_ << text << std::endl; }

  void RecordDone(int slot, const ImageRecord& record, bool accepted,
                  const std::string& path) override {
    out_ << slot + 1 << '\t' << (accepted ? path : "no picture") << '\t' << record.Width << '\t'
         << record.Height << std::endl;
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool warn_missing_ = false;
};

bool IsFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

int RunCompose(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  ShellHost host(out, err);
  for (std::size_t slot = 0; slot < invocation.operands.size(); ++slot) {
    const std::string& file = invocation.operands[slot];
    host.SetSlotFile(static_cast<int>(slot), file == "-" ? std::string() : file);
  }
  if (!FileExists(host.SlotFile(0))) {
    // The window shows this in a message box, not in the error box: no "." is added.
    err << kFirstSlotMissing << std::endl;
    return kExitFailed;
  }
  host.WarnAboutMissingFiles();
  Compose(host, invocation.output);
  return kExitOk;
}

int RunDecompose(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  std::string folder = invocation.folder;
  if (!folder.empty()) {
    if (!IsFolder(folder)) throw Error("Cannot find folder \"" + folder + "\"");
    if (folder.back() != '/') folder += '/';
  }
  const std::string& container = invocation.operands.front();
  // Reading a folder fails only at its first byte; say what it is before anything is written.
  if (IsFolder(container)) throw IoErrorFromErrno(EISDIR);
  ShellHost host(out, err);
  Decompose(host, container, folder);
  return kExitOk;
}

int RunInfo(const Invocation& invocation, std::ostream& out) {
  const ContainerInfo info = InspectContainer(invocation.operands.front());
  out << (invocation.json ? InfoJson(info) : InfoText(info)) << std::flush;
  return kExitOk;
}

struct ArgumentCursor {
  const std::vector<std::string>& args;
  std::size_t index;
};

std::string ValueOf(const std::string& option, bool attached, const std::string& attached_value,
                    ArgumentCursor& cursor) {
  std::string value;
  if (attached) {
    value = attached_value;
  } else if (cursor.index + 1 < cursor.args.size()) {
    value = cursor.args[++cursor.index];
  } else {
    throw UsageError("option " + option + " needs a value");
  }
  if (value.empty() || value == "-") throw UsageError("option " + option + " needs a path");
  return value;
}

}  // namespace

std::string HelpText() {
  return std::string(
      "Usage:\n"
      "  quenbrel-cli compose [-o OUT] SLOT1 [SLOT2 [SLOT3 [SLOT4]]]\n"
      "  quenbrel-cli decompose [-d DIR] CONTAINER\n"
      "  quenbrel-cli info [--json] CONTAINER\n"
      "  quenbrel-cli --help | --version\n"
      "\n"
      "Builds, splits and inspects the JVQ boot file \"StartUpRes.dll\", the same way\n"
      "the Quenbrel window does, without a display.\n"
      "\n"
      "compose    Builds a container from up to four BMP files, one per slot. SLOT1 must\n"
      "           exist. \"\", \"-\" or a left-out SLOT is a slot without a picture: its\n"
      "           record has present flag 0 and the size of the picture before it.\n"
      "           Pixels are stored as RGB565.\n"
      "  -o, --output OUT  the container to write (default: StartUpRes.dll in the\n"
      "                    current folder). An existing file is replaced only once the\n"
      "                    new one is complete.\n"
      "\n"
      "decompose  Splits a container into DIR/1.bmp .. DIR/4.bmp (24 bits per pixel),\n"
      "           replacing files of those names. Prints one line per image record\n"
      "           read, the fields separated by a tab:\n"
      "             SLOT  FILE or \"no picture\"  WIDTH  HEIGHT\n"
      "           A record that is not accepted writes no file.\n"
      "  -d, --dir DIR     the folder to write to, which must exist (default: the\n"
      "                    current folder).\n"
      "\n"
      "info       Describes a container and writes nothing: the header word, the\n"
      "           placeholder records, every image record a decompose reads (offset,\n"
      "           fields, accepted or why not, pixel bytes present), the bytes after the\n"
      "           four image records, what a decompose would do, and warnings where a\n"
      "           field differs from what compose writes.\n"
      "  --json            the same as one JSON object.\n"
      "\n"
      "Paths may contain spaces and any UTF-8 characters; put \"--\" before a path that\n"
      "begins with \"-\".\n"
      "\n"
      "Exit status: 0 done; 1 the job failed, with the reason on standard error;\n"
      "2 the command line is wrong. info reports a broken container and exits 0;\n"
      "it fails only when the file cannot be read.\n");
}

Invocation ParseArguments(const std::vector<std::string>& args) {
  Invocation invocation;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return invocation;
  }
  if (args.empty()) throw UsageError("no command given");

  const std::string& name = args.front();
  if (name == "--version") {
    if (args.size() > 1) throw UsageError("--version takes no arguments");
    invocation.command = Command::kVersion;
    return invocation;
  }
  if (name == "compose") {
    invocation.command = Command::kCompose;
    invocation.output = kContainerName;
  } else if (name == "decompose") {
    invocation.command = Command::kDecompose;
  } else if (name == "info") {
    invocation.command = Command::kInfo;
  } else if (!name.empty() && name.front() == '-') {
    throw UsageError("unknown option " + name);
  } else {
    throw UsageError("unknown command \"" + name + "\"");
  }

  bool output_given = false;
  bool folder_given = false;
  bool options_done = false;
  ArgumentCursor cursor{args, 1};
  for (; cursor.index < args.size(); ++cursor.index) {
    const std::string& arg = args[cursor.index];
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (options_done || arg.empty() || arg == "-" || arg.front() != '-') {
      invocation.operands.push_back(arg);
      continue;
    }
    // "--name=value", "-xvalue", or the value in the next argument.
    std::string option = arg;
    std::string value;
    bool attached = false;
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        option = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        attached = true;
      }
    } else if (arg.size() > 2) {
      option = arg.substr(0, 2);
      value = arg.substr(2);
      attached = true;
    }

    if (invocation.command == Command::kCompose && (option == "-o" || option == "--output")) {
      if (output_given) throw UsageError("option " + option + " given twice");
      invocation.output = ValueOf(option, attached, value, cursor);
      output_given = true;
    } else if (invocation.command == Command::kDecompose && (option == "-d" || option == "--dir")) {
      if (folder_given) throw UsageError("option " + option + " given twice");
      invocation.folder = ValueOf(option, attached, value, cursor);
      folder_given = true;
    } else if (invocation.command == Command::kInfo && option == "--json" && !attached) {
      invocation.json = true;
    } else {
      throw UsageError("unknown option " + arg + " for " + name);
    }
  }

  const std::size_t count = invocation.operands.size();
  if (invocation.command == Command::kCompose) {
    if (count == 0) throw UsageError("compose needs at least the file of slot 1");
    if (count > static_cast<std::size_t>(kSlotCount)) {
      throw UsageError("compose takes at most 4 files, one per slot");
    }
  } else if (count != 1) {
    throw UsageError(name + (count == 0 ? " needs a container" : " takes one container"));
  }
  return invocation;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Invocation invocation;
  try {
    invocation = ParseArguments(args);
  } catch (const UsageError& e) {
    err << kProgram << ": " << e.what() << "\nTry \"" << kProgram << " --help\".\n" << std::flush;
    return kExitUsage;
  }

  int status = kExitFailed;
  try {
    switch (invocation.command) {
      case Command::kHelp:
        out << HelpText();
        status = kExitOk;
        break;
      case Command::kVersion:
        out << kProgram << " " << QUENBREL_VERSION << "\n";
        status = kExitOk;
        break;
      case Command::kCompose:
        status = RunCompose(invocation, out, err);
        break;
      case Command::kDecompose:
        status = RunDecompose(invocation, out, err);
        break;
      case Command::kInfo:
        status = RunInfo(invocation, out);
        break;
    }
  } catch (const std::exception& e) {
    out << std::flush;
    // The very text the window's error box would show.
    err << ErrorBoxText(e.what()) << std::endl;
    return kExitFailed;
  }
  // A report that could not be written (a full disk, a closed pipe) is no success.
  if (!(out << std::flush)) {
    err << kProgram << ": cannot write to standard output" << std::endl;
    return kExitFailed;
  }
  return status;
}

}  // namespace quenbrel::cli
