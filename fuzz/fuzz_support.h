// What the fuzz targets share: a private scratch folder for the input file, and a hard stop for
// any outcome the program must never reach, so that libFuzzer records it as a crash.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quenbrel::fuzz {

[[noreturn]] inline void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Check(bool condition, std::string_view what) {
  if (!condition) Fail(what);
}

// A folder of its own under the system's temporary folder for the life of the process, removed
// at exit. Files are named inside it; the target rewrites them for every input.
class Scratch {
 public:
  Scratch() {
    std::string templ = (std::filesystem::temp_directory_path() / "quenbrel-fuzz-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) Fail("mkdtemp");
    path_ = templ;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Folder(const std::string& name) const {
    const std::filesystem::path folder = path_ / name;
    std::filesystem::create_directories(folder);
    return folder.string() + "/";
  }

  // Replaces the file with exactly these bytes.
  std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    const std::string path = File(name);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) Fail("cannot create the input file");
    if (size > 0 && std::fwrite(data, 1, size, out) != size) Fail("cannot write the input file");
    if (std::fclose(out) != 0) Fail("cannot close the input file");
    return path;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quenbrel::fuzz
