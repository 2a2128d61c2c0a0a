/*
 * Runs a function or a program in a forked child and carries its standard output and error back to
 * the parent through two pipes, read under a deadline. The constructor forks and applies the
 * options in the child; the parent keeps the read ends. ReadSome is the only code that polls and
 * reads, and AwaitOutput and Wait both loop over it, so text gathered by AwaitOutput stays in end_
 * for Wait's result. Wait reaps the child and sets pid_ to -1; without Wait the destructor kills
 * and reaps it.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace quenbrel::test {
namespace {

// Called only in the child, before body, so the parent keeps its own limits and identity. With
// SIGXFSZ ignored, a write past the limit fails with EFBIG or comes up short instead of killing
// the child.
void TakeOn(const ChildOptions& options) {
  if (options.file_size_limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = *options.file_size_limit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  }
  // Dropping rights works only from root, so for any other user as_nobody is skipped without
  // error. Groups go first because once the user id is 65534 the process may no longer change its
  // groups.
  if (options.as_nobody && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      throw std::runtime_error("cannot become user 65534");
    }
  }
}

}  // namespace

Child::Child(const std::function<void()>& body, const ChildOptions& options) {
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the original pipe ends out of a program started by exec; the copies that dup2
  // puts on descriptors 1 and 2 lack the flag, so those stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Taken before the fork, so seconds counts the fork as well as the child's whole run.
  start_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    int code = 0;
    try {
      TakeOn(options);
      body();
    } catch (const std::exception& e) {
      std::fputs(e.what(), stderr);
      code = 1;
    }
    // _exit skips stdio's flush at exit, so output still sitting in a buffer would be lost without
    // these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The write ends were closed just above, so a read returns 0 once the child and anything else
  // holding those ends has closed them.
  out_fd_ = out[0];
  err_fd_ = err[0];
}

// After Wait pid_ is -1, so only a child that was never waited for is killed here.
Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

// Waits until output arrives or the child closes its ends; false when until passed first.
bool Child::ReadSome(std::chrono::steady_clock::time_point until) {
  // poll passes over a closed end (-1).
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  // Less than one whole millisecond left counts as past: the function returns false without
  // polling.
  if (left.count() <= 0) return false;
  const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
  // poll returns 0 on timeout, which gives false. A failed poll, such as one interrupted by a
  // signal, gives true so the caller's loop polls again.
  if (ready <= 0) return ready < 0;
  std::string* texts[2] = {&end_.out, &end_.err};
  int* ends[2] = {&out_fd_, &err_fd_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    // At most 4096 bytes per ready pipe per call; the rest waits for the next call.
    const ssize_t n = ::read(*ends[i], buffer, sizeof buffer);
    // End of file (0) or an error closes that end and sets it to -1, which the callers read as the
    // end of that stream.
    if (n > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return true;
}

bool Child::AwaitOutput(const std::string& text, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Searches everything gathered so far, so text split across two reads, or read by an earlier
  // call, is still found.
  while (end_.out.find(text) == std::string::npos) {
    // Once standard output has closed, the text can no longer arrive.
    if (out_fd_ < 0 || !ReadSome(until)) return false;
  }
  return true;
}

ChildEnd Child::Wait(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  bool in_time = true;
  // The pipes are drained before reaping, so a child blocked on a full pipe can still finish
  // writing and exit.
  while (in_time && (out_fd_ >= 0 || err_fd_ >= 0)) {
    in_time = ReadSome(until);
  }
  int status = 0;
  // Checks for the exit every 2 ms instead of blocking, so the deadline still holds after both
  // pipes have closed.
  while (in_time && ::waitpid(pid_, &status, WNOHANG) == 0) {
    in_time = std::chrono::steady_clock::now() < until;
    ::usleep(2000);
  }
  // A child still running at the deadline is killed, then waited for so that it does not remain as
  // a zombie.
  if (!in_time) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  // Marks the child as reaped so the destructor does not signal a process id that may since belong
  // to another process.
  pid_ = -1;
  end_.finished = in_time;
  end_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Only one of the two is set: a child killed at the deadline keeps exit_code -1 and gets signal
  // 9.
  if (WIFEXITED(status)) end_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  return end_;
}

ChildEnd RunChild(const std::function<void()>& body, const ChildOptions& options,
                  std::chrono::milliseconds deadline) {
  // The temporary Child lives until Wait returns; its destructor then closes any pipe end still
  // open.
  return Child(body, options).Wait(deadline);
}

ChildEnd RunProgram(const std::vector<std::string>& argv, const ChildOptions& options,
                    std::chrono::milliseconds deadline) {
  // Opened while the test still has its own rights: a child that becomes another user may no
  // longer reach the program's folder (a checkout in a home folder that only its owner enters),
  // but may still run the file through this descriptor.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } const program{::open(argv.at(0).c_str(), O_PATH | O_CLOEXEC)};
  // O_PATH opens the file only to run it, not to read it. The parent's copy closes when RunProgram
  // returns, and the child inherits its own copy through the fork.
  if (program.fd < 0) throw std::runtime_error("cannot open " + argv[0]);
  return RunChild(
      [&] {
        // execveat takes a null-terminated char* array. The strings are still valid in the child
        // because its memory is a copy of the parent's at the fork.
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execveat(program.fd, "", args.data(), environ, AT_EMPTY_PATH);
        // Reached only if execveat failed, since an empty path with AT_EMPTY_PATH runs the file
        // the descriptor refers to. The constructor's catch writes this text to standard error and
        // exits 1.
        throw std::runtime_error("cannot run " + argv[0]);
      },
      options, deadline);
}

}  // namespace quenbrel::test
