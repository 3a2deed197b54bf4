/*
 * Checks replace_file, which replaces a file's content so that a failed write keeps the old
 * content whole and leaves no other file behind. Also checks create_folders, which makes every
 * missing parent folder. Both report failure through a Status whose message the tests inspect.
 */
#include "window_state/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "window_state/test_support.h"

namespace orvu::window_state {
namespace {

using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

// Lists the names of the entries directly inside the folder, so a test can show that no temporary
// file was left beside the target.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(ReplaceFile, ReplacesTheContentAndLeavesNothingElse) {
  TemporaryFolder folder;
  const auto path = folder.path() / ".window-state.json";
  ASSERT_TRUE(replace_file(path, "first").ok());
  EXPECT_EQ(read_text(path), "first");
  ASSERT_TRUE(replace_file(path, "2").ok());
  EXPECT_EQ(read_text(path), "2");
  EXPECT_THAT(names_in(folder.path()), ::testing::ElementsAre(".window-state.json"));
}

// A write that fails part-way (here: the file size limit, which holds for root too) must leave
// the old file whole. Run in a child so the limit does not reach the rest of the tests.
TEST(ReplaceFile, KeepsTheOldFileWhenTheWriteFails) {
  TemporaryFolder folder;
  const auto path = folder.path() / ".window-state.json";
  write_text(path, "old content");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ turns the size limit into a write error instead of a signal that kills the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte soft and hard limit, far below the 1 MiB (1 << 20 bytes) the write attempts.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const shell::Status status = replace_file(path, std::string(1 << 20, 'x'));
    ::_exit(status.ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal, such as an unignored SIGXFSZ, fails here rather than at the
  // exit-code check.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
  EXPECT_EQ(read_text(path), "old content");
  EXPECT_THAT(names_in(folder.path()), ::testing::ElementsAre(".window-state.json"));
}

TEST(ReplaceFile, ReportsAFolderThatCannotHoldFiles) {
  TemporaryFolder folder;
  write_text(folder.path() / "plain", "a file, not a folder");
  // The parent "plain" is a regular file, so nothing can be written under it, and the message must
  // name it.
  const shell::Status status = replace_file(folder.path() / "plain" / "state.json", "{}");
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error().message, ::testing::HasSubstr("plain"));
}

TEST(CreateFolders, CreatesEveryMissingParentAndReportsFailures) {
  TemporaryFolder folder;
  EXPECT_TRUE(create_folders(folder.path() / "a" / "b" / "c").ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b" / "c"));
  EXPECT_TRUE(create_folders(folder.path() / "a").ok());  // already there

  write_text(folder.path() / "plain", "x");
  // The same holds for creating a folder: a regular file in the path makes create_folders fail.
  const shell::Status status = create_folders(folder.path() / "plain" / "sub");
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error().message, ::testing::StartsWith("couldn't create folder "));
}

}  // namespace
}  // namespace orvu::window_state
