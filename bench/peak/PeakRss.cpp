// Runs a command and prints its peak resident kilobytes. A child started by
// vfork, as posix_spawn does, inherits its parent's peak at exec, so the
// benchmark starts this small program, whose own fork gives the command a
// clean count.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0)
    return 2;
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
    return 2;
  std::printf("%ld\n", usage.ru_maxrss);
  return WEXITSTATUS(status);
}
