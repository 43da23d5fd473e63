// A test program's one desktop outlives every test and is never destroyed;
// its socket's folder must still go when the program ends.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "desktop/desktop_client.h"

namespace {

TEST(ProcessDesktop, ItsFolderGoesWhenTheProgramEnds) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    const std::string path = desktop_test::ScriptedDesktop::ForThisProcess().SocketPath().string();
    const bool written = write(pipeEnds[1], path.data(), path.size()) == static_cast<ssize_t>(path.size());
    close(pipeEnds[1]);
    std::exit(written ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string path;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path())) << path;
}

}  // namespace
