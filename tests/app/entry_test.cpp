// The process entry hands wWinMain what follows the program's name and turns
// its result into the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Run {
  std::string output;
  int status;
};

Run RunEcho(const std::vector<std::string>& args, int exitCode) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {"", -1};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    setenv("ENTRY_ECHO_EXIT", std::to_string(exitCode).c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(ENTRY_ECHO)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ENTRY_ECHO, argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct LineCase {
  std::vector<std::string> args;
  std::string commandLine;
};

TEST(Entry, CommandLineIsWhatFollowsTheProgramsName) {
  const std::vector<LineCase> cases = {
      {{}, ""},
      {{"-manual"}, "-manual"},
      {{"a", "b"}, "a b"},
      {{"two words", "-manual"}, "\"two words\" -manual"},
      {{""}, "\"\""},
      {{"\xE5\xAE\x89\xE8\xA3\x85"}, "\xE5\xAE\x89\xE8\xA3\x85"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(RunEcho(c.args, 0).output, c.commandLine);
  }
}

TEST(Entry, TheResultOfWWinMainIsTheExitStatus) {
  EXPECT_EQ(RunEcho({}, 0).status, 0);
  EXPECT_EQ(RunEcho({}, 1).status, 1);
  EXPECT_EQ(RunEcho({}, -1).status, 255);
}

}  // namespace
