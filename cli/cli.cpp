/*
 * Runs the command-line tool. Run first hands the arguments to ParseArguments, which checks them
 * against the kCommands and kOptions tables and fills an Invocation; then it calls the Run
 * function for that command. A UsageError from parsing prints a hint and exits with the usage
 * status. Any std::exception from a job prints the error-box text of its message and exits as
 * failed. Warnings raised during a job go to standard error through WarningPrinter as they arise.
 * Even when a job returns success, a failure to flush standard output turns the exit status into a
 * failure.
 */
#include "cli/cli.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "bytes/errors.h"
#include "cli/info.h"
#include "files/paths.h"
#include "imaging/picture.h"
#include "io/by_path.h"
#include "jobs/jobs.h"
#include "jobs/replace.h"
#include "jobs/verify.h"

#ifndef QUENBREL_VERSION
// Used only by --version when the build does not define a version.
#define QUENBREL_VERSION "unknown"
#endif

namespace quenbrel::cli {
namespace {

constexpr char kProgram[] = "quenbrel-cli";

void Warn(std::ostream& err, const std::string& text) {
  // std::endl flushes standard error after each warning, so each one appears as soon as it is
  // raised during a long job.
  err << kProgram << ": " << text << std::endl;
}

// Warnings go to standard error as they come.
class WarningPrinter final : public JobObserver {
 public:
  explicit WarningPrinter(std::ostream& err) : err_(err) {}
  void Warning(const std::string& text) override { Warn(err_, text); }

 private:
  std::ostream& err_;
};

// Operand i fills slot i. Only slot 1 is checked before any picture is read; every other problem
// surfaces from ComposePictures or the writer as an exception for Run.
int RunCompose(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  SlotInputs slots;
  for (std::size_t slot = 0; slot < invocation.operands.size(); ++slot) {
    const std::string& file = invocation.operands[slot];
    // An empty or "-" operand leaves the slot as default-constructed, which is a slot without a
    // picture.
    if (file == "-" || file.empty()) continue;
    // A named file that is not there is a slot without a picture, as the window records it.
    // Read as the window reads a picture, unless the options make it a picture of any format.
    const Wording wording = invocation.steps.Given() ? Wording::kCode : Wording::kNamed;
    slots[slot] = FileExists(file) ? SlotFile(file, wording) : SlotInput::Missing(file);
  }
  if (const auto message = FirstSlotMessage(slots[0])) {
    // The window shows this in a message box, not in the error box: no "." is added.
    err << *message << std::endl;
    // Returned directly rather than thrown, so Run's catch does not add the error-box full stop.
    return kExitFailed;
  }
  WarningPrinter warnings(err);
  // The pictures are read and converted here, before the output file is created, so a bad picture
  // fails before anything is written.
  const ComposePictures pictures(slots, invocation.steps, warnings);
  const std::string output =
      invocation.output.empty() ? std::string(kContainerName) : invocation.output;
  ContainerFileWriter writer;
  // The writer is told the final container size before the first byte is written.
  writer.Create(output, Wording::kNamedWithCode, pictures.ContainerSize());
  pictures.WriteTo(writer);
  writer.Close();
  // Printed only after Close returns, so a failure while closing goes to Run's handler and no
  // success line is printed.
  out << kComposeDone << std::endl;
  return kExitOk;
}

int RunDecompose(const Invocation& invocation, std::ostream& out) {
  std::string folder = invocation.folder;
  // An empty folder stays empty, which leaves the file paths relative to the current folder.
  if (!folder.empty()) {
    if (!IsFolder(folder)) throw Error("Cannot find folder \"" + folder + "\"");
    // Adding the slash makes "pics" and "pics/" give the same path prefix.
    if (folder.back() != '/') folder += '/';
  }
  const std::string& container = invocation.operands.front();
  // Reading a folder fails only at its first byte; say what it is before anything is written.
  if (IsFolder(container)) throw IoErrorFromErrno(EISDIR);
  ContainerFileReader reader;
  reader.Open(container);
  const PictureFile type = invocation.png ? PictureFile::kPng : PictureFile::kBmp;
  DecomposedPicture picture;
  // Called once for each image record read. Only an accepted record writes a file, and every
  // record prints a line whose slot number is counted from 1.
  Decompose(reader, picture, [&](const DecomposedSlot& read) {
    std::string file = "no picture";
    if (read.accepted) {
      file = DecomposedFilePath(folder, read.slot, type);
      SaveDecomposedPicture(picture, file, type);
    }
    out << read.slot + 1 << '\t' << file << '\t' << read.record.Width << '\t' << read.record.Height
        << std::endl;
  });
  out << kDecomposeDone << std::endl;
  reader.Close();
  return kExitOk;
}

int RunReplace(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  const std::string& container = invocation.operands.front();
  const ContainerInfo info = InspectContainer(container);
  // A container that cannot be kept is refused before any replacement picture is read.
  CheckKeepable(info);
  SlotReplacements replacements;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    const std::optional<std::string>& file = invocation.replacements[slot];
    // A slot not named on the command line keeps its default, empty entry. "-" becomes an empty
    // SlotInput, and any other value is read as a picture of any format.
    if (file) {
      replacements[slot] = *file == "-" ? SlotInput{} : SlotFile(*file, Wording::kCode);
    }
  }
  WarningPrinter warnings(err);
  const SlotChanges changes = ReadReplacements(info, replacements, invocation.steps, warnings);
  // With no -o, the container itself is the output.
  ReplaceSlots(container, info, changes, invocation.output.empty() ? container : invocation.output,
               Wording::kNamedWithCode);
  out << kComposeDone << std::endl;
  return kExitOk;
}

int RunInfo(const Invocation& invocation, std::ostream& out) {
  const ContainerInfo info = InspectContainer(invocation.operands.front());
  // Digests are taken from info.path, the same file that was just inspected.
  const ContainerDigests digests = DigestContainer(info.path, info);
  // JSON gets the digests through the pointer, while text appends them after the description.
  out << (invocation.json ? InfoJson(info, &digests) : InfoText(info) + DigestText(digests, ""))
      << std::flush;
  return kExitOk;
}

// Each container in turn, whatever the ones before gave: one that cannot be read is NOT OK with
// the error as its reason.
int RunVerify(const Invocation& invocation, std::ostream& out) {
  int status = kExitOk;
  for (const std::string& path : invocation.operands) {
    Verdict verdict;
    try {
      // Only Error is caught. Any other exception leaves this loop and ends the whole run in Run's
      // handler, with no line for the containers after it.
      verdict = VerifyContainer(path, invocation.steps.expect);
    } catch (const Error& e) {
      // A fresh Verdict drops anything a failed call may have filled in, so the line carries only
      // the path and the error.
      verdict = Verdict();
      verdict.info.path = path;
      verdict.reasons = {e.what()};
    }
    // Once set, the failure status stays for the rest of the loop, so a single bad container makes
    // the exit status 1.
    if (!verdict.Ok()) status = kExitFailed;
    out << (invocation.json ? VerdictJson(verdict) : VerdictText(verdict)) << std::flush;
  }
  return status;
}

// The commands and the number of operands each takes, with the usage errors for too few and too
// many.
struct CommandRule {
  std::string_view name;
  // The operand limits are checked before replace's N=PICTURE operands are split off, so they
  // count the container too.
  Command command;
  std::size_t min_operands;
  std::size_t max_operands;
  const char* too_few;
  const char* too_many;
};

// verify accepts up to SIZE_MAX operands, so its empty too-many text is never shown.
constexpr CommandRule kCommands[] = {
    {"compose", Command::kCompose, 1, kSlotCount, "compose needs at least the file of slot 1",
     "compose takes at most 4 files, one per slot"},
    {"decompose", Command::kDecompose, 1, 1, "decompose needs a container",
     "decompose takes one container"},
    {"info", Command::kInfo, 1, 1, "info needs a container", "info takes one container"},
    {"replace", Command::kReplace, 2, 1 + kSlotCount,
     "replace needs a container and at least one N=PICTURE",
     "replace takes at most 4 N=PICTURE, one per slot"},
    {"verify", Command::kVerify, 1, SIZE_MAX, "verify needs at least one container", ""},
};

// Each command takes the bit at its enumerator's value, so an OptionRule's commands mask needs
// every command value below 32.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }

enum class Value {
  kNone,    // a switch: "--name" alone; "--name=value" is no such option
  kPath,    // a file or folder: not empty, and not "-"
  kSize,    // WIDTHxHEIGHT
  kColour,  // #RRGGBB
};

// What is wrong with a value that set() cannot use, by its kind.
std::string ValueNeeded(Value value) {
  switch (value) {
    case Value::kPath:
      return "a path";
    case Value::kSize:
      return "a size WIDTHxHEIGHT such as 800x480, each from 1 to " +
             std::to_string(imaging::kMaxOptionSide);
    case Value::kColour:
      return "a colour #RRGGBB such as #FFFFFF";
    // Every kNone setter in kOptions returns true, and a kNone option given with "=value" is
    // rejected as unknown before its setter runs.
    case Value::kNone:
      break;
  }
  return "no value";
}

// One option: the commands that take it, its names, its value and where the value goes. set
// gives false for a value it cannot use. An option with a value may be given once.
struct OptionRule {
  unsigned commands;            // Bit() of each
  std::string_view short_name;  // "-o", or empty
  std::string_view long_name;   // "--output"
  Value value;
  // Switches receive an empty string. Value options receive the text after "=", after the
  // two-letter short name, or from the next argument.
  bool (*set)(Invocation& invocation, std::string value);
};

constexpr unsigned kPictureCommands = Bit(Command::kCompose) | Bit(Command::kReplace);

bool SetSize(std::optional<imaging::PictureSize>& size, const std::string& value) {
  // The result is stored even when parsing fails. That leaves nullopt behind, but ParseArguments
  // throws on the false return anyway.
  size = imaging::ParseSize(value);
  return size.has_value();
}

// Each rule's index in this array selects its flag in ParseArguments' given[], and that flag lets
// a value option be set at most once. A name is looked up only among the rules for the current
// command, so "-o" is unknown to decompose, for example.
constexpr OptionRule kOptions[] = {
    {kPictureCommands, "-o", "--output", Value::kPath,
     [](Invocation& invocation, std::string value) {
       invocation.output = std::move(value);
       return true;
     }},
    {kPictureCommands, "", "--fit", Value::kSize,
     [](Invocation& invocation, std::string value) {
       return SetSize(invocation.steps.fit, value);
     }},
    {kPictureCommands, "", "--fill", Value::kSize,
     [](Invocation& invocation, std::string value) {
       return SetSize(invocation.steps.fill, value);
     }},
    {kPictureCommands, "", "--background", Value::kColour,
     [](Invocation& invocation, std::string value) {
       invocation.steps.background = imaging::ParseColour(value);
       return invocation.steps.background.has_value();
     }},
    {kPictureCommands, "", "--dither", Value::kNone,
     [](Invocation& invocation, std::string) {
       invocation.steps.dither = true;
       return true;
     }},
    {kPictureCommands | Bit(Command::kVerify), "", "--expect", Value::kSize,
     [](Invocation& invocation, std::string value) {
       return SetSize(invocation.steps.expect, value);
     }},
    {Bit(Command::kDecompose), "-d", "--dir", Value::kPath,
     [](Invocation& invocation, std::string value) {
       invocation.folder = std::move(value);
       return true;
     }},
    {Bit(Command::kDecompose), "", "--png", Value::kNone,
     [](Invocation& invocation, std::string) {
       invocation.png = true;
       return true;
     }},
    {Bit(Command::kInfo) | Bit(Command::kVerify), "", "--json", Value::kNone,
     [](Invocation& invocation, std::string) {
       invocation.json = true;
       return true;
     }},
};

// Takes replace's "N=PICTURE" operands, after the container, into invocation.replacements.
void TakeReplacements(Invocation& invocation) {
  // Operand 0 is the container, so the scan starts at 1.
  for (std::size_t index = 1; index < invocation.operands.size(); ++index) {
    const std::string& operand = invocation.operands[index];
    // The slot digit must be from '1' to the digit of kSlotCount, followed at once by '='. For
    // example, "2=a.png" passes, while "5=a.png" and "2a.png" do not.
    if (operand.size() < 2 || operand[0] < '1' || operand[0] > '0' + kSlotCount ||
        operand[1] != '=') {
      throw UsageError("\"" + operand + "\" is not N=PICTURE with a slot N from 1 to 4");
    }
    const std::string slot = operand.substr(0, 1);
    const std::string file = operand.substr(2);
    if (file.empty()) throw UsageError("slot " + slot + " needs a picture, or \"-\" for none");
    // Slot 1 must always hold a picture, so "1=-" is refused while any other slot may be emptied.
    if (file == "-" && slot == "1") throw UsageError("slot 1 cannot be left without a picture");
    // Slot digits are 1-based and the entries 0-based: '2' maps to index 1.
    auto& replacement = invocation.replacements[static_cast<std::size_t>(operand[0] - '1')];
    if (replacement) throw UsageError("slot " + slot + " given twice");
    replacement = file;
  }
  // Only the container is left as an operand. For example, "c.dll 2=a.png 4=-" ends with operands
  // {"c.dll"}, replacements[1] = "a.png" and replacements[3] = "-".
  invocation.operands.resize(1);
}

const CommandRule* FindCommand(const std::string& name) {
  for (const CommandRule& rule : kCommands) {
    // Names must match exactly; abbreviations are not accepted.
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// An option argument taken apart: "--name=value", "-xvalue", or a name alone, whose value (if it
// takes one) is the next argument.
struct OptionArgument {
  std::string name;
  std::optional<std::string> value;

  // "--output=x" splits into "--output" and "x", and "--output=" gives an empty value. "-ox"
  // splits into "-o" and "x". "--fit" and "-o" stay whole names with no value, to be taken from
  // the next argument.
  explicit OptionArgument(const std::string& arg) : name(arg) {
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
    }
  }
};

const OptionRule* FindOption(Command command, const std::string& name) {
  for (const OptionRule& rule : kOptions) {
    // Every argument that reaches here starts with '-' and has at least two characters, so a
    // rule's empty short_name never matches.
    if ((rule.commands & Bit(command)) != 0 &&
        (name == rule.short_name || name == rule.long_name)) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace

std::string HelpText() {
  // Run prints this for --help and -h with exit status 0.
  return std::string(
      "Usage:\n"
      "  quenbrel-cli compose [PICTURE OPTIONS] [-o OUT] SLOT1 [SLOT2 [SLOT3 [SLOT4]]]\n"
      "  quenbrel-cli replace [PICTURE OPTIONS] [-o OUT] CONTAINER N=PICTURE...\n"
      "  quenbrel-cli decompose [--png] [-d DIR] CONTAINER\n"
      "  quenbrel-cli info [--json] CONTAINER\n"
      "  quenbrel-cli verify [--expect WxH] [--json] CONTAINER...\n"
      "  quenbrel-cli --help | --version\n"
      "\n"
      "Builds, splits and inspects the JVQ boot file \"StartUpRes.dll\", the same way\n"
      "the Quenbrel window does, without a display.\n"
      "\n"
      "compose    Builds a container from up to four pictures, one per slot: BMP,\n"
      "           PNG, JPEG or GIF (its first frame), told apart by their content,\n"
      "           not their names. SLOT1 must exist. \"\", \"-\" or a left-out SLOT is\n"
      "           a slot without a picture: its record has present flag 0 and the\n"
      "           size of the picture before it. Pixels are stored as RGB565.\n"
      "           Given BMP files and no option but -o, it writes the very bytes\n"
      "           the window writes. The picture options act on each picture in\n"
      "           the order they are listed here; transparent pixels (of PNG and\n"
      "           GIF files, and with a picture option of BMP files with alpha)\n"
      "           are laid over the background colour first. With a picture\n"
      "           option but no --expect, a slot whose picture differs in size\n"
      "           from slot 1's is reported on standard error.\n"
      "             quenbrel-cli compose boot.bmp charge.bmp - \"low battery.bmp\"\n"
      "             quenbrel-cli compose --fit 240x320 --dither \\\n"
      "                 -o StartUpRes.dll logo.png charge.jpg\n"
      "  -o, --output OUT      the container to write (default: StartUpRes.dll in\n"
      "                        the current folder). An existing file is replaced\n"
      "                        only once the new one is complete.\n"
      "                          quenbrel-cli compose -o out/StartUpRes.dll a.bmp\n"
      "  --fit WxH             picture option: scales the picture to fit inside\n"
      "                        W x H pixels, keeping its aspect ratio, and centres\n"
      "                        it on a W x H picture of the background colour.\n"
      "                          quenbrel-cli compose --fit 800x480 boot.png\n"
      "  --fill WxH            picture option: scales the picture to cover W x H\n"
      "                        pixels, keeping its aspect ratio, and cuts out the\n"
      "                        middle.\n"
      "                          quenbrel-cli compose --fill 800x480 photo.jpg\n"
      "  --background #RRGGBB  picture option: the colour behind transparent\n"
      "                        pixels and around a fitted picture (default\n"
      "                        #000000, black). Quote it: # starts a comment.\n"
      "                          quenbrel-cli compose --background '#FFFFFF' a.png\n"
      "  --dither              picture option: spreads the rounding to RGB565 over\n"
      "                        neighbouring pixels (Floyd-Steinberg), so that\n"
      "                        gradients show no bands on the device.\n"
      "                          quenbrel-cli compose --dither sky.png\n"
      "  --expect WxH          picture option: every slot with a file must be\n"
      "                        W x H pixels after the steps above; otherwise\n"
      "                        nothing is written and each slot that is not is\n"
      "                        named with its size.\n"
      "                          quenbrel-cli compose --expect 800x480 boot.bmp\n"
      "\n"
      "replace    Writes CONTAINER again with the pictures of the named slots\n"
      "           replaced: N=PICTURE puts PICTURE into slot N (1 to 4), N=-\n"
      "           leaves slot N without a picture (never slot 1). Every other\n"
      "           slot with a picture keeps its record and pixel bytes exactly,\n"
      "           and so do the header word and the placeholder records. A slot\n"
      "           without a picture, new or kept as compose wrote it, gets the\n"
      "           size of the picture before it, as compose gives it: a container\n"
      "           that compose wrote becomes byte for byte what compose of the\n"
      "           resulting pictures writes. A record without a picture in any\n"
      "           other form stays as it is. A container whose pictures cannot all\n"
      "           be kept (a record with a picture whose data size does not match\n"
      "           its width and height, pixel data cut short, fewer than four\n"
      "           image records, bytes after the fourth) is refused with the\n"
      "           reason info gives. Takes the\n"
      "           picture options of compose, for the new pictures; without\n"
      "           --expect, a slot whose picture differs in size from slot 1's is\n"
      "           reported on standard error.\n"
      "             quenbrel-cli replace StartUpRes.dll 2=charge.png 4=-\n"
      "  -o, --output OUT      the container to write (default: CONTAINER itself),\n"
      "                        replaced only once the new one is complete.\n"
      "                          quenbrel-cli replace -o new.dll StartUpRes.dll 1=a.jpg\n"
      "\n"
      "decompose  Splits a container into DIR/1.bmp .. DIR/4.bmp (24 bits per pixel),\n"
      "           replacing files of those names. Prints one line per image record\n"
      "           read, the fields separated by a tab:\n"
      "             SLOT  FILE or \"no picture\"  WIDTH  HEIGHT\n"
      "           A record that is not accepted writes no file.\n"
      "  -d, --dir DIR         the folder to write to, which must exist (default:\n"
      "                        the current folder).\n"
      "                          quenbrel-cli decompose -d pictures StartUpRes.dll\n"
      "  --png                 writes DIR/1.png .. DIR/4.png instead (8-bit RGB,\n"
      "                        lossless and smaller), with the same lines.\n"
      "                          quenbrel-cli decompose --png StartUpRes.dll\n"
      "\n"
      "info       Describes a container and writes nothing: the header word, the\n"
      "           placeholder records, every image record a decompose reads (offset,\n"
      "           fields, accepted or why not, pixel bytes present), the bytes after the\n"
      "           four image records, what a decompose would do, and warnings where a\n"
      "           field differs from what compose writes.\n"
      "           Ends with the SHA-256 of the file and of each slot's pixel bytes.\n"
      "  --json                the same as one JSON object.\n"
      "                          quenbrel-cli info --json StartUpRes.dll\n"
      "\n"
      "verify     Says of each CONTAINER whether it is safe to flash, on one line:\n"
      "           \"PATH: OK\", or \"PATH: NOT OK: \" and every reason, joined by\n"
      "           \"; \". NOT OK when the structure fails (the file ends inside the\n"
      "           preamble or a record or before image record 4, a picture's pixel\n"
      "           data is cut short or does not match its width and height, bytes\n"
      "           follow record 4), slot 1 holds no picture, the pictures differ in\n"
      "           size, or a decompose followed by a compose of its pictures would\n"
      "           not give back the same pixel bytes. Below the line, indented: the\n"
      "           SHA-256 of the file and of each slot's pixel bytes (as info ends\n"
      "           with them), and a warning for each field in a form compose does\n"
      "           not write, which leaves a container OK. Whether the device takes\n"
      "           pictures of that size no file can tell: give it with --expect.\n"
      "             quenbrel-cli verify StartUpRes.dll /media/device/StartUpRes.dll\n"
      "  --expect WxH          every picture must be W x H pixels.\n"
      "                          quenbrel-cli verify --expect 800x480 StartUpRes.dll\n"
      "  --json                one JSON object per container, each on one line.\n"
      "                          quenbrel-cli verify --json StartUpRes.dll\n"
      "\n"
      "Paths may contain spaces and any UTF-8 characters; put \"--\" before a path that\n"
      "begins with \"-\".\n"
      "\n"
      "Every file written is read back from the disk before it replaces the old\n"
      "one; when what comes back differs, the old file stays and the error says\n"
      "\"Read-back of FILE differs from what was written.\"\n"
      "\n"
      "Exit status: 0 done; 1 the job failed, with the reason on standard error;\n"
      "2 the command line is wrong. info reports a broken container and exits 0;\n"
      "it fails only when the file cannot be read. verify exits 0 only when every\n"
      "container is OK, 1 otherwise (also when one cannot be read, which is NOT\n"
      "OK with the error as its reason).\n");
}

Invocation ParseArguments(const std::vector<std::string>& args) {
  Invocation invocation;
  for (const std::string& arg : args) {
    // A "-h" or "--help" after "--" is an operand, not a request for help.
    if (arg == "--") break;
    // Returned before the command and the options are checked, so a help request still wins over
    // any usage error elsewhere in the line.
    if (arg == "--help" || arg == "-h") return invocation;
  }
  if (args.empty()) throw UsageError("no command given");

  const std::string& name = args.front();
  if (name == "--version") {
    // --version is accepted only alone and only as the first argument.
    if (args.size() > 1) throw UsageError("--version takes no arguments");
    invocation.command = Command::kVersion;
    return invocation;
  }
  const CommandRule* command = FindCommand(name);
  if (command == nullptr) {
    // A first argument starting with '-' that is not --version is reported as an option, not a
    // command.
    if (!name.empty() && name.front() == '-') throw UsageError("unknown option " + name);
    throw UsageError("unknown command \"" + name + "\"");
  }
  invocation.command = command->command;

  // One flag for each kOptions entry. Value options may be given once, but switches such as
  // --dither may repeat.
  bool given[std::size(kOptions)] = {};
  bool options_done = false;
  for (std::size_t index = 1; index < args.size(); ++index) {
    const std::string& arg = args[index];
    // Only the first "--" ends the options; any later one is an operand.
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // Operands and options may be mixed in any order. An empty string, "-", and anything not
    // starting with '-' count as operands.
    if (options_done || arg.empty() || arg == "-" || arg.front() != '-') {
      invocation.operands.push_back(arg);
      continue;
    }
    OptionArgument option(arg);
    const OptionRule* rule = FindOption(invocation.command, option.name);
    // A switch given as "--name=value" is reported as an unknown option, following Value::kNone.
    if (rule == nullptr || (rule->value == Value::kNone && option.value)) {
      throw UsageError("unknown option " + arg + " for " + name);
    }
    if (rule->value != Value::kNone) {
      bool& once = given[rule - kOptions];
      if (once) throw UsageError("option " + option.name + " given twice");
      once = true;
      if (!option.value) {
        if (index + 1 == args.size()) throw UsageError("option " + option.name + " needs a value");
        // The next argument is taken as the value even if it starts with '-'. For example, "-o
        // --fit" sets the output to "--fit".
        option.value = args[++index];
      }
      // This rejects paths that are empty or exactly "-"; those never reach the setter.
      if (rule->value == Value::kPath && (option.value->empty() || *option.value == "-")) {
        throw UsageError("option " + option.name + " needs a path");
      }
    }
    // A failed setter reports by value kind, for example "option --fit needs a size WIDTHxHEIGHT
    // such as 800x480, ...".
    if (!rule->set(invocation, option.value.value_or(std::string()))) {
      throw UsageError("option " + option.name + " needs " + ValueNeeded(rule->value));
    }
  }

  const std::size_t count = invocation.operands.size();
  // Counts are checked only after all options are read, so options may come after the operands.
  if (count < command->min_operands) throw UsageError(command->too_few);
  if (count > command->max_operands) throw UsageError(command->too_many);
  if (invocation.steps.fit && invocation.steps.fill) {
    throw UsageError("options --fit and --fill exclude each other");
  }
  // This runs after the count check, which already limited replace to one container and up to
  // kSlotCount N=PICTURE operands.
  if (invocation.command == Command::kReplace) TakeReplacements(invocation);
  return invocation;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Invocation invocation;
  try {
    invocation = ParseArguments(args);
  } catch (const UsageError& e) {
    // Usage errors are the only ones with the program-name prefix and the --help hint; they exit
    // with the usage status.
    err << kProgram << ": " << e.what() << "\nTry \"" << kProgram << " --help\".\n" << std::flush;
    return kExitUsage;
  }

  // Stays failed if a job throws before assigning a status.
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
        status = RunDecompose(invocation, out);
        break;
      case Command::kInfo:
        status = RunInfo(invocation, out);
        break;
      case Command::kReplace:
        status = RunReplace(invocation, out, err);
        break;
      case Command::kVerify:
        status = RunVerify(invocation, out);
        break;
    }
  } catch (const std::exception& e) {
    // Standard output is flushed before the error is written, so any report printed before the
    // failure comes out ahead of the error message.
    out << std::flush;
    // The very text the window's error box would show.
    err << ErrorBoxText(e.what()) << std::endl;
    return kExitFailed;
  }
  // A report that could not be written (a full disk, a closed pipe) is no success.
  if (!(out << std::flush)) {
    // This overrides a successful job status, and also a failed verify status, with kExitFailed.
    err << kProgram << ": cannot write to standard output" << std::endl;
    return kExitFailed;
  }
  return status;
}

}  // namespace quenbrel::cli
