// Whole-process wall times of quenbrel-cli's two jobs against the I/O floor of the same job.
//
//   quenbrel_job_bench [--runs N] CLI [CLI...]
//
// For each case it makes the BMP inputs in a temporary folder, then runs, alternately and N times
// each (21 by default), each CLI's command and this program's floor of it, and prints the medians
// and each command's ratio to the floor. Several CLIs (an older build, say) are compared in the
// same run, so that they meet the same machine. The floor is the least any program must do for
// the job, as a process of its own:
//   compose    read every input once, write the container's bytes, fsync, rename;
//   decompose  read the container once, write each BMP file's bytes, fsync, rename.
// The floor runs this same binary, which links nothing but the C++ library, so process start-up
// is in both figures.
//
// Last, with the last CLI given, what the picture options cost: compose --fit 800x480 --dither
// of four 1920 x 1080 PNG files against compose of four 800 x 480 BMP files, alternately, medians
// and their ratio.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes/little_endian.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quenbrel::StoreU16le;
using quenbrel::StoreU32le;

constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(3);
}

void ReadWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  static std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) Die(path);
    if (n == 0) break;
  }
  ::close(fd);
}

void WriteReplacing(const std::string& path, std::uint64_t bytes) {
  static const std::vector<char> zeros(kChunk, 0);
  const std::string temp = path + ".floor";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die(temp);
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kChunk));
    if (::write(fd, zeros.data(), n) != static_cast<ssize_t>(n)) Die(temp);
    bytes -= n;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) Die(temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) Die(path);
}

// floor-compose OUT BYTES IN...
int FloorCompose(int argc, char** argv) {
  for (int i = 4; i < argc; ++i) ReadWhole(argv[i]);
  WriteReplacing(argv[2], std::strtoull(argv[3], nullptr, 10));
  return 0;
}

// floor-decompose CONTAINER DIR BYTES...
int FloorDecompose(int argc, char** argv) {
  ReadWhole(argv[2]);
  for (int i = 4; i < argc; ++i) {
    WriteReplacing(std::string(argv[3]) + "/" + std::to_string(i - 3) + ".bmp",
                   std::strtoull(argv[i], nullptr, 10));
  }
  return 0;
}

// A 24-bit bottom-up BMP of width x height with a smooth pattern.
void WriteBmp(const std::string& path, int width, int height, int seed) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  std::vector<std::uint8_t> bytes(54 + std::size_t{stride} * static_cast<std::uint32_t>(height), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  StoreU32le(&bytes[2], static_cast<std::uint32_t>(bytes.size()));
  StoreU32le(&bytes[10], 54);
  StoreU32le(&bytes[14], 40);
  StoreU32le(&bytes[18], static_cast<std::uint32_t>(width));
  StoreU32le(&bytes[22], static_cast<std::uint32_t>(height));
  StoreU16le(&bytes[26], 1);
  StoreU16le(&bytes[28], 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &bytes[54 + std::size_t{stride} * static_cast<std::uint32_t>(y)];
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / width + seed);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
      row[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 7 + seed * 31);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    Die(path);
  }
}

// Runs argv with standard output and error sent to /dev/null; the wall time in milliseconds.
double Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die(argv[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("failed: " + args[0] + " " + (args.size() > 1 ? args[1] : ""));
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  const char* name;
  int width;
  int height;
  int pictures;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "floor-compose" && argc >= 5) return FloorCompose(argc, argv);
  if (mode == "floor-decompose" && argc >= 4) return FloorDecompose(argc, argv);
  int runs = 21;
  std::vector<std::string> clis;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      clis.push_back(fs::absolute(arg).string());
    }
  }
  if (clis.empty() || mode.starts_with("floor-")) {
    std::fprintf(stderr, "usage: %s [--runs N] QUENBREL_CLI [QUENBREL_CLI...]\n", argv[0]);
    return 2;
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path dir =
      fs::temp_directory_path() / ("quenbrel-job-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::printf("%-26s %10s", "job", "floor ms");
  for (std::size_t i = 0; i < clis.size(); ++i) std::printf("   cli%zu ms  ratio", i + 1);
  std::printf("\n");
  for (const Case& c :
       {Case{"4 x 800 x 480", 800, 480, 4}, Case{"1 x 4096 x 4096", 4096, 4096, 1}}) {
    const std::string container = (dir / "StartUpRes.dll").string();
    std::vector<std::string> slots;
    std::vector<std::string> inputs;
    for (int i = 0; i < 4; ++i) {
      if (i < c.pictures) {
        inputs.push_back((dir / ("in" + std::to_string(i) + ".bmp")).string());
        WriteBmp(inputs.back(), c.width, c.height, i);
        slots.push_back(inputs.back());
      } else {
        slots.push_back("-");
      }
    }
    const std::uint64_t container_size = 164 + 2ull * c.pictures * c.width * c.height;
    std::vector<std::string> floor_compose = {self, "floor-compose", (dir / "floor.dll").string(),
                                              std::to_string(container_size)};
    floor_compose.insert(floor_compose.end(), inputs.begin(), inputs.end());

    const fs::path out = dir / "out";
    fs::create_directories(out);
    const std::uint32_t stride = (static_cast<std::uint32_t>(c.width) * 3 + 3) & ~3u;
    std::vector<std::string> floor_decompose = {self, "floor-decompose", container, out.string()};
    for (int i = 0; i < c.pictures; ++i) {
      floor_decompose.push_back(std::to_string(54ull + std::uint64_t{stride} * c.height));
    }

    // Per job: the floor first, then each CLI's command.
    std::vector<std::vector<std::string>> commands[2] = {{floor_compose}, {floor_decompose}};
    for (const std::string& cli : clis) {
      std::vector<std::string> compose = {cli, "compose", "-o", container};
      compose.insert(compose.end(), slots.begin(), slots.end());
      commands[0].push_back(compose);
      commands[1].push_back({cli, "decompose", "-d", out.string(), container});
    }
    // Warms the caches and makes the container that decompose reads.
    for (const auto& job : commands) {
      for (const auto& command : job) Run(command);
    }
    for (int job = 0; job < 2; ++job) {
      std::vector<std::vector<double>> times(commands[job].size());
      for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < commands[job].size(); ++k) {
          times[k].push_back(Run(commands[job][k]));
        }
      }
      const double floor = Median(times[0]);
      const std::string name = std::string(job == 0 ? "compose " : "decompose ") + c.name;
      std::printf("%-26s %10.2f", name.c_str(), floor);
      for (std::size_t k = 1; k < times.size(); ++k) {
        const double command = Median(times[k]);
        std::printf(" %10.2f %6.2f", command, command / floor);
      }
      std::printf("\n");
    }
  }

  // The picture options against a plain compose of pictures already at the device's size, with
  // the last CLI given (./dev bench-jobs gives this build's last).
  const std::string& cli = clis.back();
  const fs::path large = dir / "large";
  fs::create_directories(large);
  std::vector<std::string> large_compose = {cli, "compose", "-o", (dir / "large.dll").string()};
  std::vector<std::string> options = {
      cli, "compose", "--fit", "800x480", "--dither", "-o", (dir / "options.dll").string()};
  std::vector<std::string> plain = {cli, "compose", "-o", (dir / "plain.dll").string()};
  for (int i = 0; i < 4; ++i) {
    large_compose.push_back((dir / ("large" + std::to_string(i) + ".bmp")).string());
    WriteBmp(large_compose.back(), 1920, 1080, i);
    options.push_back((large / (std::to_string(i + 1) + ".png")).string());
    plain.push_back((dir / ("device" + std::to_string(i) + ".bmp")).string());
    WriteBmp(plain.back(), 800, 480, i);
  }
  Run(large_compose);
  Run({cli, "decompose", "--png", "-d", large.string(), (dir / "large.dll").string()});
  Run(options);
  Run(plain);
  std::vector<double> with_options;
  std::vector<double> without;
  for (int r = 0; r < runs; ++r) {
    with_options.push_back(Run(options));
    without.push_back(Run(plain));
  }
  const double options_ms = Median(with_options);
  const double plain_ms = Median(without);
  std::printf("\n%-52s %12s %8s\n", "job", "ms", "ratio");
  std::printf("%-52s %12.2f %8.2f\n", "compose --fit 800x480 --dither, 4 x 1920 x 1080 PNG",
              options_ms, options_ms / plain_ms);
  std::printf("%-52s %12.2f %8.2f\n", "compose, 4 x 800 x 480 BMP", plain_ms, 1.0);

  fs::remove_all(dir);
  return 0;
}
