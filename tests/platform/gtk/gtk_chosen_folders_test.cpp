#include "platform/gtk/gtk_chosen_folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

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
  chosen->finish_queued();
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
    const std::string pid =
        folder == chosen->path() ? "" : chosen->path().filename().string() + "/";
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

// Runs `body` in a child process and waits for it; `body` returns the child's status.
int in_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0)
    _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The folders of running programs are theirs while their lock is held, whatever their pids; a
// start removes exactly the folders whose lock is free: those of programs that ended without
// removing them (a crash), those of a pid that now belongs to another process, and those of
// earlier versions, which had no lock.
TEST_F(ChosenFoldersTest, AStartRemovesTheFoldersWhoseLockIsFreeAndNoOthers) {
  const fs::path state = base / "state";
  // A program that crashed with a mirror: its lock went with it.
  fs::path crashed;
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(in_child([&] {
              auto chosen = ChosenFolders::create(state);
              const int owner = 0;
              if (!chosen || !chosen->mirror(base / "album", &owner))
                return 1;
              const std::string path = chosen->path().string();
              if (write(to_parent[1], path.data(), path.size()) != ssize_t(path.size()))
                return 1;
              _exit(0);  // no destructor: as a crash leaves it
            }),
            0);
  close(to_parent[1]);
  char buffer[4096];
  const ssize_t n = read(to_parent[0], buffer, sizeof buffer);
  close(to_parent[0]);
  ASSERT_GT(n, 0);
  crashed = std::string(buffer, static_cast<std::size_t>(n));
  ASSERT_TRUE(fs::exists(crashed / "1" / "album" / "one.wav"));
  // An earlier version's folders, named by pid: one of a process that is still running.
  fs::create_directories(state / std::to_string(getppid()) / "1" / "album");
  fs::create_directories(state / "4194304" / "1" / "album");

  // Two programs at once: neither removes the other's folder.
  const int owner = 0;
  auto first = ChosenFolders::create(state);
  ASSERT_TRUE(first);
  auto mirror = first->mirror(base / "album", &owner);
  ASSERT_TRUE(mirror);
  auto second = ChosenFolders::create(state);
  ASSERT_TRUE(second);
  second->finish_queued();
  first->finish_queued();
  EXPECT_NE(first->path(), second->path());
  EXPECT_TRUE(fs::exists(*mirror / "sub" / "two.wav"));
  EXPECT_TRUE(fs::exists(second->path()));
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_FALSE(fs::exists(state / std::to_string(getppid())));
  EXPECT_FALSE(fs::exists(state / "4194304"));
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);

  // Nothing is left of either once both have ended, and the user's files are as they were.
  second.reset();
  EXPECT_TRUE(fs::exists(*mirror / "sub" / "two.wav"));
  first.reset();
  EXPECT_TRUE(fs::is_empty(state));
  EXPECT_EQ(read_file(base / "album" / "sub" / "two.wav"), "RIFF two");
}

// A program in another pid namespace (a sandboxed instance, or a home folder two machines share)
// has pids that mean nothing here, and ours mean nothing there: each keeps the other's folder
// while it runs, and removes it once it has crashed.
TEST_F(ChosenFoldersTest, AProgramInAnotherPidNamespaceKeepsItsFolderWhileItRuns) {
  const fs::path state = base / "state";
  const int owner = 0;
  auto here = ChosenFolders::create(state);
  ASSERT_TRUE(here);
  auto ours = here->mirror(base / "album", &owner);
  ASSERT_TRUE(ours);
  here->finish_queued();

  // The child makes a pid namespace; its child, pid 1 there, runs a program with a mirror, says
  // whether ours survived its start, and crashes when told to.
  int report[2], told[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(told), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    close(told[1]);
    // Root may make one outright; anyone else within a user namespace of their own, where
    // they keep their own uid.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const int flags = uid == 0 ? CLONE_NEWPID : CLONE_NEWUSER | CLONE_NEWPID;
    if (unshare(flags) != 0) {
      const std::string why = std::string("S") + strerror(errno);
      (void)!write(report[1], why.data(), why.size());
      _exit(0);
    }
    if (uid != 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    const pid_t inner = fork();
    if (inner == 0) {
      auto there = ChosenFolders::create(state);
      auto theirs = there ? there->mirror(base / "album" / "sub", &owner) : std::nullopt;
      if (there)
        there->finish_queued();
      const std::string line = std::string(getpid() == 1 ? "1" : "?") +
                               (fs::exists(*ours / "one.wav") ? "kept " : "lost ") +
                               (theirs ? theirs->string() : std::string());
      (void)!write(report[1], line.data(), line.size());
      char byte;
      (void)!read(told[0], &byte, 1);
      _exit(0);  // a crash: its folder stays, unlocked
    }
    int status = 0;
    waitpid(inner, &status, 0);
    _exit(0);
  }
  close(report[1]);
  close(told[0]);
  char buffer[4096];
  const ssize_t n = read(report[0], buffer, sizeof buffer);
  close(report[0]);
  const std::string line = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  auto finish_child = [&] {
    close(told[1]);
    int status = 0;
    waitpid(child, &status, 0);
  };
  if (line.starts_with("S")) {
    finish_child();
    GTEST_SKIP() << "this test program cannot make a pid namespace: " << line.substr(1);
  }
  ASSERT_TRUE(line.starts_with("1kept /")) << line;
  const fs::path theirs = line.substr(6);
  // Our start, while theirs runs, keeps their folder.
  auto again = ChosenFolders::create(state);
  ASSERT_TRUE(again);
  again->finish_queued();
  EXPECT_TRUE(fs::exists(theirs / "two.wav"));
  EXPECT_TRUE(fs::exists(*ours / "one.wav"));
  again.reset();

  finish_child();
  ASSERT_TRUE(fs::exists(theirs / "two.wav"));
  auto after = ChosenFolders::create(state);
  ASSERT_TRUE(after);
  after->finish_queued();
  EXPECT_FALSE(fs::exists(theirs.parent_path()));
  EXPECT_TRUE(fs::exists(*ours / "one.wav"));
}

// Whoever can write into the chosen folder (a shared one) may swap a folder or a file in it for
// a link to somewhere else while it is walked. No mirror may then hold anything from outside:
// the swapped entry is passed over, or mirrored as what it was.
TEST_F(ChosenFoldersTest, ASwapForALinkDuringTheWalkBringsInNothingFromOutside) {
  const fs::path shared = base / "shared";
  const fs::path outside = base / "outside";
  fs::create_directories(shared / "sub");
  fs::create_directories(outside);
  std::set<ino_t> inside;
  auto note = [&](const fs::path& path, const std::string& text) {
    write_file(path, text);
    struct stat facts {};
    ASSERT_EQ(stat(path.c_str(), &facts), 0);
    inside.insert(facts.st_ino);
  };
  for (int i = 0; i < 20; ++i) {
    note(shared / "sub" / ("take-" + std::to_string(i) + ".wav"), "RIFF inside");
    write_file(outside / ("take-" + std::to_string(i) + ".wav"), "RIFF outside");
  }
  note(shared / "mix.wav", "RIFF mix");
  write_file(outside / "secret.txt", "outside");
  // The links the other party swaps in: hidden, so that they are never listed as themselves.
  fs::create_directory_symlink(outside, shared / ".sub-link");
  fs::create_symlink(outside / "secret.txt", shared / ".mix-link");

  std::atomic<bool> swapping = true;
  std::thread other([&] {
    while (swapping) {
      renameat2(AT_FDCWD, (shared / "sub").c_str(), AT_FDCWD, (shared / ".sub-link").c_str(),
                RENAME_EXCHANGE);
      renameat2(AT_FDCWD, (shared / "mix.wav").c_str(), AT_FDCWD, (shared / ".mix-link").c_str(),
                RENAME_EXCHANGE);
    }
  });
  auto chosen = ChosenFolders::create(base / "state");
  ASSERT_TRUE(chosen);
  const int owner = 0;
  int from_outside = 0, walks = 0;
  std::size_t linked = 0;
  for (; walks < 300; ++walks) {
    auto mirror = chosen->mirror(shared, &owner);
    if (!mirror)
      continue;
    for (const auto& entry : fs::recursive_directory_iterator(*mirror)) {
      struct stat facts {};
      if (lstat(entry.path().c_str(), &facts) != 0 || S_ISDIR(facts.st_mode))
        continue;
      ++linked;
      if (!S_ISREG(facts.st_mode) || !inside.contains(facts.st_ino)) {
        ++from_outside;
        ADD_FAILURE() << "walk " << walks << ": " << entry.path() << " is not a file chosen";
      }
    }
    chosen->release(&owner);
    if (from_outside > 3)
      break;
  }
  swapping = false;
  other.join();
  EXPECT_EQ(from_outside, 0) << "in " << walks << " walks";
  EXPECT_GT(linked, 0u);  // the walks did link what stayed inside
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
  EXPECT_EQ(tree(chosen->path()), std::set<std::string>{ChosenFolders::kLockName});
  EXPECT_EQ(ChosenFolders::list(folder), std::vector<fs::path>{folder / "sub" / "two.wav"});
  fs::remove_all(folder);
}

}  // namespace
}  // namespace cadenzo::platform::gtk
