#include "AstropyReader.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Debian's interpreter, whose packages hold python3-astropy, whatever else
// is first on PATH.
const char* const python = "/usr/bin/python3";

} // namespace

AstropyReader::AstropyReader() {
  // A child that dies fails its read with a message rather than ending the run.
  signal(SIGPIPE, SIG_IGN);
  int down[2], up[2];
  if (pipe(down) != 0)
    throw std::runtime_error("astropy reader: no pipe");
  if (pipe(up) != 0) {
    close(down[0]), close(down[1]);
    throw std::runtime_error("astropy reader: no pipe");
  }
  child = fork();
  if (child == 0) {
    dup2(down[0], STDIN_FILENO);
    dup2(up[1], STDOUT_FILENO);
    for (const int fd : {down[0], down[1], up[0], up[1]})
      close(fd);
    execl(python, python, TOLMAR_BENCH_SOURCE_DIR "/astropy_reads.py", nullptr);
    _exit(127);
  }
  close(down[0]), close(up[1]);
  toChild = down[1], fromChild = up[0];
  if (child < 0) {
    reason = "cannot start " + std::string(python);
    Stop();
    return;
  }
  const std::string first = Answer();
  if (first != "ready") {
    reason = first.empty() ? std::string(python) + " did not start" : first;
    Stop();
  }
}

AstropyReader::~AstropyReader() {
  Stop();
}

void AstropyReader::Read(const std::string& path, int hdu, bool color) {
  const std::string request =
      std::string(color ? "color " : "scalar ") + std::to_string(hdu) + " " + path + "\n";
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = write(toChild, request.data() + sent, request.size() - sent);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("astropy reader: the request was not taken");
    sent += static_cast<size_t>(n);
  }
  if (Answer() != "ok")
    throw std::runtime_error("astropy reader: " + path + " was not read");
}

// One line from the child, without its newline; empty at its end.
std::string AstropyReader::Answer() {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = read(fromChild, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || c == '\n')
      return line;
    line += c;
  }
}

void AstropyReader::Stop() {
  for (int* fd : {&toChild, &fromChild})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  if (child > 0) {
    // Its standard input closed, the script ends its loop.
    int status = 0;
    waitpid(child, &status, 0);
  }
  child = -1;
}
