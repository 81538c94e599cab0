#include "mat_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mat_stream.h"

// Set by a sanitizer runtime (the fuzzer's builds), absent otherwise.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace frontend {

namespace {

// The HDF5 child's budget: its metadata work takes milliseconds, a loop in
// corrupt metadata would take forever.
constexpr rlim_t child_cpu_seconds = 60;

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

V73Plan plan_in_child(const std::function<V73Plan()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0)
    throw MatDamage(std::string("the HDF5 reader cannot be started: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw MatDamage(std::string("the HDF5 reader cannot be started: ") + std::strerror(error));
  }
  if (pid == 0) {
    // The child: HDF5 and libmatio print nothing, and it ends with _exit,
    // so neither the parent's buffered output nor its exit handlers run.
    ::close(pipe_fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // A crash of the child is the file's, reported by the parent: the
    // handlers it inherited (a sanitizer's, a fuzzer's) must not report it
    // as this program's.
    for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    struct rlimit cpu {};
    cpu.rlim_cur = child_cpu_seconds;
    cpu.rlim_max = child_cpu_seconds + 5;
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::string answer;
    try {
      answer = encode(work());
    } catch (...) {
      ::_exit(3);
    }
    write_all(pipe_fds[1], answer);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    throw MatDamage("HDF5 failed on it (" + std::string(strsignal(WTERMSIG(status))) + "): the file is damaged");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw MatDamage("the HDF5 reader ended with status " + std::to_string(WEXITSTATUS(status)) +
                    ": the file is damaged, or memory is short");
  return decode(answer);
}

}  // namespace frontend
