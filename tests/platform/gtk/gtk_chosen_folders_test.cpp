#include "platform/gtk/gtk_chosen_folders.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace cadenzo::platform::gtk {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry under `root`, relative to it, folders with a trailing slash.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  return out;
}

class ChosenFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("cadenzo-chosen-" + std::to_string(getpid()));
    fs::remove_all(base);
    // The user's folder: what the engine lists, and what it passes over.
    fs::create_directories(base / "album" / "sub" / ".git");
    write_file(base / "album" / "one.wav", "RIFF one");
    write_file(base / "album" / "sub" / "two.wav", "RIFF two");
    write_file(base / "album" / ".hidden", "hidden");
    write_file(base / "album" / "sub" / ".git" / "config", "git");
    write_file(base / "secret", "outside");
    fs::create_symlink(base / "secret", base / "album" / "link.wav");
    fs::create_directory_symlink(base, base / "album" / "up");
    fs::create_directories(base / "album" / "empty");
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path base;
};

TEST_F(ChosenFoldersTest, AMirrorHoldsWhatTheEngineListsAsLinksAndGoesWithItsOwner) {
  const auto users = tree(base / "album");
  auto chosen = ChosenFolders::create(base / "state");
  ASSERT_TRUE(chosen);
  const int owner = 0;
  auto mirror = chosen->mirror(base / "album", &owner);
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->filename(), "album");
  EXPECT_TRUE(mirror->string().starts_with(chosen->path().string() + "/"));
  // No hidden entries, no symbolic links (nothing outside the folder), empty folders kept.
  EXPECT_EQ(tree(*mirror), (std::set<std::string>{"empty/", "one.wav", "sub/", "sub/two.wav"}));
  // The same files, not copies.
  struct stat original {
  }, linked{};
  ASSERT_EQ(stat((base / "album" / "sub" / "two.wav").c_str(), &original), 0);
  ASSERT_EQ(stat((*mirror / "sub" / "two.wav").c_str(), &linked), 0);
  EXPECT_EQ(original.st_ino, linked.st_ino);
  EXPECT_EQ(read_file(*mirror / "one.wav"), "RIFF one");

  // A second choice for another owner stays when the first owner's mirrors go.
  const int other = 0;
  auto second = chosen->mirror(base / "album" / "sub", &other);
  ASSERT_TRUE(second);
  EXPECT_NE(mirror->parent_path(), second->parent_path());
  chosen->release(&owner);
  EXPECT_FALSE(fs::exists(*mirror));
  EXPECT_TRUE(fs::exists(*second / "two.wav"));
  EXPECT_EQ(read_file(base / "album" / "sub" / "two.wav"), "RIFF two");

  // The platform going removes the rest, and the user's files stay.
  const fs::path own = chosen->path();
  chosen.reset();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(tree(base / "album"), users);
  EXPECT_EQ(read_file(base / "album" / "one.wav"), "RIFF one");
}

// Choosing the folder that holds the mirrors mirrors the earlier ones, never the one being made.
TEST_F(ChosenFoldersTest, AMirrorOfTheMirrorsFolderDoesNotEnterItself) {
  auto chosen = ChosenFolders::create(base / "state");
  ASSERT_TRUE(chosen);
  const int owner = 0;
  ASSERT_TRUE(chosen->mirror(base / "album" / "sub", &owner));
  for (const auto& folder : {chosen->path(), base / "state"}) {
    auto mirror = chosen->mirror(folder, &owner);
    ASSERT_TRUE(mirror) << folder;
    const std::string pid = folder == chosen->path() ? "" : std::to_string(getpid()) + "/";
    EXPECT_TRUE(fs::exists(*mirror / (pid + "1/sub/two.wav"))) << *mirror;
    const fs::path own = fs::relative(mirror->parent_path(), chosen->path());
    EXPECT_FALSE(fs::exists(*mirror / (pid + own.string()))) << *mirror;
  }
}

TEST_F(ChosenFoldersTest, TheFilesOfAFolderAreListedAsTheEngineListsThem) {
  std::set<std::string> files;
  for (const auto& file : ChosenFolders::list(base / "album"))
    files.insert(fs::relative(file, base).string());
  EXPECT_EQ(files, (std::set<std::string>{"album/one.wav", "album/sub/two.wav"}));
  EXPECT_TRUE(ChosenFolders::list(base / "missing").empty());
}

// A crash leaves a process's mirrors behind; the next start removes them, and nothing else.
TEST_F(ChosenFoldersTest, FoldersOfEndedProcessesAreRemovedAtStart) {
  pid_t ended = 0;
  if (const pid_t child = fork(); child == 0) {
    _exit(0);
  } else {
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ended = child;
  }
  const fs::path state = base / "state";
  fs::create_directories(state / std::to_string(ended) / "1" / "album");
  fs::create_directories(state / std::to_string(getppid()) / "1");
  fs::create_directories(state / "notes");
  auto chosen = ChosenFolders::create(state);
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(fs::exists(state / std::to_string(ended)));
  EXPECT_TRUE(fs::exists(state / std::to_string(getppid()) / "1"));
  EXPECT_TRUE(fs::exists(state / "notes"));
  EXPECT_EQ(chosen->path(), state / std::to_string(getpid()));
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A folder on another file system cannot be linked into the mirror: nothing is left half made.
TEST_F(ChosenFoldersTest, AFolderThatCannotBeLinkedLeavesNoMirror) {
  const fs::path other = "/dev/shm";
  struct stat here {
  }, there{};
  if (stat(base.c_str(), &here) != 0 || stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system to choose from";
  const fs::path folder = other / ("cadenzo-chosen-" + std::to_string(getpid()));
  fs::create_directories(folder / "sub");
  write_file(folder / "sub" / "two.wav", "RIFF two");
  auto chosen = ChosenFolders::create(base / "state");
  ASSERT_TRUE(chosen);
  const int owner = 0;
  EXPECT_FALSE(chosen->mirror(folder, &owner));
  EXPECT_TRUE(fs::is_empty(chosen->path()));
  EXPECT_EQ(ChosenFolders::list(folder), std::vector<fs::path>{folder / "sub" / "two.wav"});
  fs::remove_all(folder);
}

}  // namespace
}  // namespace cadenzo::platform::gtk
