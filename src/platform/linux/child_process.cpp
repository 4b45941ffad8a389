#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {  // glibc 2.36 declares these without C linkage for C++
#include <sys/pidfd.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace dv::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string>& withheld_names() {
  static std::vector<std::string> names;
  return names;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The argument and environment arrays a program is started with: the program, then its arguments;
// this process's environment without the withheld names, with the additions. They own their texts.
class ExecArrays {
 public:
  ExecArrays(const std::filesystem::path& program, const std::vector<std::string>& args,
             const EnvironmentAdditions& environment) {
    arg_texts_.push_back(program.string());
    arg_texts_.insert(arg_texts_.end(), args.begin(), args.end());
    const auto& withheld = withheld_names();
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry(*e);
      const auto name = entry.substr(0, entry.find('='));
      const bool replaced =
          std::any_of(environment.begin(), environment.end(), [&](const auto& a) { return a.first == name; });
      if (!replaced && std::find(withheld.begin(), withheld.end(), name) == withheld.end())
        env_texts_.emplace_back(entry);
    }
    for (const auto& [name, value] : environment) env_texts_.push_back(name + "=" + value);
    for (auto& a : arg_texts_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_texts_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecArrays(const ExecArrays&) = delete;
  ExecArrays& operator=(const ExecArrays&) = delete;
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> arg_texts_, env_texts_;
  std::vector<char*> argv_, envp_;
};

// Where one of the child's outputs goes: a descriptor of ours (a pipe's end, or ours as it is),
// else the file (appended to, or /dev/null).
struct OutputTarget {
  int fd = -1;
  const char* file = "/dev/null";
  bool inherit = false;
};

// Where the child stands among our processes.
enum class Standing {
  ours,         // in our process group
  own_group,    // a process group of its own, so that killing it ends what it started too
  own_session,  // a session of its own, free of our terminal
};

struct ChildStart {
  const EnvironmentAdditions& environment;
  OutputTarget out, err;
  Standing standing = Standing::ours;
};

// The one start of every child: standard input on /dev/null, the outputs as asked, no other
// descriptor of ours, default signal handling and an empty signal mask. The process id, or the
// error number.
Expected<pid_t, int> start_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const ChildStart& start) {
  ExecArrays exec(program, args, start.environment);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const auto connect = [&](const OutputTarget& target, int to) {
    if (target.inherit) return;
    if (target.fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, target.fd, to);
    else
      posix_spawn_file_actions_addopen(&actions, to, target.file, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  };
  connect(start.out, 1);
  connect(start.err, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (start.standing == Standing::own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (start.standing == Standing::own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exec.argv()[0], &actions, &attr, exec.argv(), exec.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return unexpected(rc);
  return pid;
}

std::string named_error(const std::filesystem::path& program, std::string_view reason) {
  return program.string() + ": " + std::string(reason);
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string& into, std::size_t most) {
  std::array<char, 8192> buf;
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      const std::size_t room = most > into.size() ? most - into.size() : 0;
      into.append(buf.data(), std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A pipe for an output that is captured: ours to read, the child's to write.
struct CapturePipe {
  Fd read, write;
  bool open(ChildOutput how) {
    if (how != ChildOutput::capture) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.fd = fds[0];
    write.fd = fds[1];
    return true;
  }
  OutputTarget target(ChildOutput how) const {
    if (how == ChildOutput::inherit) return {.inherit = true};
    return {.fd = write.fd};
  }
};

}  // namespace

void withhold_from_children(std::vector<std::string> names) { withheld_names() = std::move(names); }

Expected<RunResult> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const RunOptions& options) {
  CapturePipe out, err;
  if (!out.open(options.out) || !err.open(options.err)) return unexpected(std::string(std::strerror(errno)));
  // Only a child that may be killed needs a group of its own: one without a time limit stays in our
  // foreground group, where a permission prompt on our terminal can still read its answer.
  const auto started = start_child(program, args,
                                   {options.environment, out.target(options.out), err.target(options.err),
                                    options.timeout ? Standing::own_group : Standing::ours});
  if (!started) return unexpected(std::string(std::strerror(started.error())));
  const pid_t pid = *started;
  out.write.reset();
  err.write.reset();
  for (const Fd* fd : {&out.read, &err.read})
    if (fd->fd >= 0) ::fcntl(fd->fd, F_SETFL, O_NONBLOCK);
  // Watching the child itself, not only its outputs: a process it left behind may hold them open.
  Fd exited(::pidfd_open(pid, 0));

  RunResult result;
  const auto deadline = options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;
  bool child_done = false;
  while ((exited.fd >= 0 && !child_done) || out.read.fd >= 0 || err.read.fd >= 0) {
    std::array<pollfd, 3> fds{pollfd{out.read.fd, POLLIN, 0}, pollfd{err.read.fd, POLLIN, 0},
                              pollfd{child_done ? -1 : exited.fd, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline && !result.timed_out) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::max<long long>(0, left));
    }
    if (child_done) wait_ms = 0;  // only what is already written is still collected
    const int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && !child_done && !result.timed_out) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      continue;
    }
    if (fds[0].revents && !drain(out.read.fd, result.out, options.max_output)) out.read.reset();
    if (fds[1].revents && !drain(err.read.fd, result.err, options.max_output)) err.read.reset();
    if (fds[2].revents) child_done = true;
    if (n == 0 && child_done) break;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code_of(status);
  return result;
}

Expected<RunResult> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto run = run_process(program, args, {.out = ChildOutput::discard, .err = ChildOutput::inherit});
  if (!run) return unexpected(named_error(program, run.error()));
  return run;
}

Expected<int> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::optional<std::filesystem::path>& stderr_file,
                            const EnvironmentAdditions& environment) {
  OutputTarget err;
  if (stderr_file) err.file = stderr_file->c_str();
  const auto started = start_child(program, args, {environment, {}, err, Standing::own_session});
  if (!started) return unexpected(named_error(program, std::strerror(started.error())));
  return static_cast<int>(*started);
}

Expected<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const EnvironmentAdditions& environment) {
  auto started = spawn_process(program, args, std::nullopt, environment);
  if (!started) return unexpected(std::move(started).error());
  std::thread([pid = *started] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace dv::platform
