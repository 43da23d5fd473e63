// The program and the temporary folder where users have them: named in
// Chinese, as on Chinese Windows, and deep enough that their paths pass the
// old 260-character limit. Every path the run derives is the whole path.
#include <fstream>
#include <sstream>

#include "inst_run_test.h"
#include "swarm/metainfo_maker.h"
#include "tray_texts.h"

namespace e2e {
namespace {

// count folders, each the word wordsPerFolder times and its number.
std::filesystem::path Deep(const std::string& word, size_t count, size_t wordsPerFolder) {
  std::filesystem::path path;
  for (size_t folder = 0; folder < count; ++folder) {
    std::string name;
    for (size_t i = 0; i < wordsPerFolder; ++i) name += word;
    path /= name + std::to_string(folder);
  }
  return path;
}

struct FolderCase {
  const char* name;
  std::filesystem::path programFolder;  // below the sandbox's root
  std::filesystem::path tempFolder;
};

class Folders : public InstRunTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(Folders, TheWholeRunUsesTheWholePaths) {
  const FolderCase& c = GetParam();
  m_sandbox.Relocate(c.programFolder, c.tempFolder);
  ASSERT_NO_FATAL_FAILURE(StartSwarm(SwarmSetup{}));
  ASSERT_NO_FATAL_FAILURE(Launch(10080));

  // The Run value names the program by its whole path.
  ASSERT_TRUE(Await(TrayMessage("add"), 10s, "the icon"));
  ASSERT_TRUE(m_desktop->EndSession());
  std::ifstream entry(m_sandbox.AutostartEntry(), std::ios::binary);
  std::ostringstream text;
  text << entry.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"" + m_sandbox.Executable().string() + "\" -manual\n"), std::string::npos)
      << text.str();

  // The download lands in the temporary folder, the copy beside the program.
  ASSERT_TRUE(AwaitDownloaded());
  EXPECT_EQ(swarm::Sha256OfFile(Download()), m_swarm->PayloadSha256());
  ASSERT_TRUE(m_desktop->EndBalloon("hide"));
  const std::optional<Event> question = AwaitQuestion();
  ASSERT_TRUE(question);
  ASSERT_TRUE(m_desktop->AnswerMessageBox(question->Get("id"), "yes"));
  ASSERT_TRUE(Await(Balloon(text::kInstalled), 30s, "the installed balloon"));
  const std::vector<InstallerRun> runs = InstallerRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, LaunchCopy().string());
  EXPECT_EQ(swarm::Sha256OfFile(LaunchCopy()), m_swarm->PayloadSha256());

  // The end of the run finds the download by its whole path.
  ASSERT_TRUE(m_desktop->CloseWindow());
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
  EXPECT_FALSE(std::filesystem::exists(Download()));
  EXPECT_TRUE(std::filesystem::exists(LaunchCopy()));
}

const FolderCase kChinese{"ChineseNames", std::filesystem::path("用户") / "程序 文件", std::filesystem::path("用户") / "临时"};
// 5 folders of 71 characters (211 bytes of UTF-8, within a name's 255): over
// 350 UTF-16 characters each.
const FolderCase kChineseAndLong{"ChineseNamesPastTheOldPathLimit", Deep("程序文件夹名称", 5, 10),
                                 Deep("临时文件夹名称", 5, 10)};

INSTANTIATE_TEST_SUITE_P(UsersFolders, Folders, ::testing::Values(kChinese, kChineseAndLong),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace e2e
