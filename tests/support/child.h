// Child processes for the tests of the file layer: a function run in a forked child, or a
// program, under conditions the parent must not take on itself (another user, a file-size limit),
// watched with a deadline so that a child that hangs fails the test instead of stopping it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenbrel::test {

inline constexpr uid_t kNobody = 65534;

struct ChildOptions {
  // Run as user and group 65534 without supplementary groups (only when the test runs as root).
  bool as_nobody = false;
  // RLIMIT_FSIZE for the child, with SIGXFSZ ignored so that writes fall short instead.
  std::optional<std::uint64_t> file_size_limit;
};

// How a child ended.
struct ChildEnd {
  bool finished = false;  // false: still running at the deadline, and killed
  int exit_code = -1;     // when it exited
  int signal = 0;         // the signal that ended it, 0 when it exited
  double seconds = 0;     // from its start to its end
  std::string out;        // what it wrote to standard output
  std::string err;        // and to standard error
};

class Child {
 public:
  // Forks; the child takes on options, then runs body and exits 0, or 1 with the error's text on
  // standard error when body throws.
  explicit Child(const std::function<void()>& body, const ChildOptions& options = {});
  ~Child();  // kills and reaps a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads the child's standard output until text has appeared; false when it ends or the
  // deadline passes first.
  bool AwaitOutput(const std::string& text, std::chrono::milliseconds deadline);
  // Reads the child's output until it ends; kills it when the deadline passes first.
  ChildEnd Wait(std::chrono::milliseconds deadline);

 private:
  bool ReadSome(std::chrono::steady_clock::time_point until);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::chrono::steady_clock::time_point start_;
  ChildEnd end_;
};

// Runs body in a child and waits for it.
ChildEnd RunChild(const std::function<void()>& body, const ChildOptions& options = {},
                  std::chrono::milliseconds deadline = std::chrono::seconds(30));
// Runs a program (argv[0] is its path) in a child and waits for it.
ChildEnd RunProgram(const std::vector<std::string>& argv, const ChildOptions& options = {},
                    std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace quenbrel::test
