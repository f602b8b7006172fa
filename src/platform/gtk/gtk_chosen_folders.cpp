#include "platform/gtk/gtk_chosen_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <future>
#include <system_error>
#include <utility>

#include "base/random.hpp"

namespace cadenzo::platform::gtk {

namespace fs = std::filesystem;

namespace {

// A descriptor closed with its scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder that `at` (a descriptor of any kind) is, for reading its entries. No name is
// looked up: "." is the folder the descriptor already holds.
int open_folder(int at) {
  return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What the walk found at a name: the entry itself, never what a link there points at.
struct Entry {
  const char* name;
  int fd;  // an O_PATH descriptor of the entry
  struct stat facts;
};

// Calls `each(entry)` for every entry of the folder open at `folder` (the call takes the
// descriptor over) that the engine would list: not hidden, a folder or a regular file, as
// the entry is when it is opened. Entries that vanish or cannot be read are passed over, as the
// engine passes them over. Stops, and answers false, as soon as `each` does, or when `stop`
// says so.
template <typename Each>
bool for_each_entry(int folder, const std::atomic<bool>* stop, Each&& each) {
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    ::close(folder);
    return true;
  }
  bool going = true;
  while (going) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      going = false;
      break;
    }
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (!found)
      break;
    if (found->d_name[0] == '.')  // hidden entries, and "." and ".."
      continue;
    // Opened once, without following a link: whatever the name points at from now on, the walk
    // goes on with what was there at this moment.
    Fd entry(::openat(::dirfd(dir), found->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry)
      continue;
    Entry opened{found->d_name, entry.get(), {}};
    if (::fstat(entry.get(), &opened.facts) != 0)
      continue;
    if (!S_ISDIR(opened.facts.st_mode) && !S_ISREG(opened.facts.st_mode))
      continue;  // symbolic links, devices, sockets, pipes
    going = each(opened);
  }
  ::closedir(dir);
  return going;
}

// Links the regular file open at `file` (an O_PATH descriptor) as `name` in the folder open at
// `into`. Linking through /proc/self/fd links exactly that file, whatever its name points at
// now; without /proc the name is linked without following a link, and the new link kept only
// when it is that file. False with errno when it cannot be linked; ENOENT when the file is gone.
bool link_file(int file, const struct stat& facts, int from, const char* from_name, int into,
               const char* name) {
  std::array<char, 40> proc{};
  std::snprintf(proc.data(), proc.size(), "/proc/self/fd/%d", file);
  if (::linkat(AT_FDCWD, proc.data(), into, name, AT_SYMLINK_FOLLOW) == 0)
    return true;
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
    return false;
  if (::linkat(from, from_name, into, name, 0) != 0)
    return false;
  struct stat linked {};
  if (::fstatat(into, name, &linked, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(linked.st_mode) &&
      same_file(linked, facts))
    return true;
  ::unlinkat(into, name, 0);
  errno = ENOENT;  // what was checked is no longer there: passed over
  return false;
}

// Mirrors the folder open at `from` into the empty folder open at `into` (the call takes both
// descriptors over), never entering the folder `skip` (the mirror being written, which may lie
// inside the chosen folder). False when a folder cannot be made or a file cannot be linked, or
// when `stop` says so.
bool mirror_walk(int from, int into, const struct stat& skip, const std::atomic<bool>& stop) {
  Fd target(into);
  const int from_copy = ::dup(from);  // fdopendir takes `from`; links by name need it too
  Fd source(from_copy);
  return for_each_entry(from, &stop, [&](const Entry& entry) {
    if (S_ISREG(entry.facts.st_mode)) {
      if (link_file(entry.fd, entry.facts, source.get(), entry.name, target.get(), entry.name))
        return true;
      return errno == ENOENT;  // gone since it was listed: passed over
    }
    if (same_file(entry.facts, skip))
      return true;
    Fd below(open_folder(entry.fd));
    if (!below)
      return true;  // unreadable: passed over
    if (::mkdirat(target.get(), entry.name, 0700) != 0)
      return false;
    Fd made(::openat(target.get(), entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made)
      return false;
    return mirror_walk(below.release(), made.release(), skip, stop);
  });
}

// The files under the folder open at `from` (taken over), as paths under `path`.
void list_walk(int from, const fs::path& path, std::vector<fs::path>& files) {
  for_each_entry(from, nullptr, [&](const Entry& entry) {
    if (S_ISREG(entry.facts.st_mode)) {
      files.push_back(path / entry.name);
    } else if (int below = open_folder(entry.fd); below >= 0) {
      list_walk(below, path / entry.name, files);
    }
    return true;
  });
}

// Opens the folder the user chose, following links only on the way to it: the user chose the
// path as written.
int open_chosen(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A name no other program's folder has.
std::string fresh_name() {
  std::array<std::uint8_t, 8> bytes{};
  std::string name;
  if (!fill_random(bytes)) {
    name = "p" + std::to_string(::getpid());
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    for (auto byte : bytes) {
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    }
  }
  return name;
}

}  // namespace

std::unique_ptr<ChosenFolders> ChosenFolders::create(const fs::path& parent) {
  std::error_code error;
  fs::create_directories(parent, error);
  if (error)
    return nullptr;
  fs::permissions(parent, fs::perms::owner_all, error);
  // Made under a hidden name and moved into view with its lock already held, so that no other
  // program ever sees it unlocked and takes it for one left by a crash.
  const std::string name = fresh_name();
  const fs::path making = parent / (".new-" + name);
  if (::mkdir(making.c_str(), 0700) != 0)
    return nullptr;
  Fd lock(::open((making / kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::rename(making.c_str(), (parent / name).c_str()) != 0) {
    fs::remove_all(making, error);
    return nullptr;
  }
  std::unique_ptr<ChosenFolders> folders(new ChosenFolders(parent, parent / name, lock.release()));
  folders->post([self = folders.get()] { self->remove_ended(); });
  return folders;
}

ChosenFolders::ChosenFolders(fs::path parent, fs::path path, int lock)
    : m_parent(std::move(parent)), m_path(std::move(path)), m_lock(lock) {
  m_worker = std::thread([this] { work(); });
}

ChosenFolders::~ChosenFolders() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (auto& [owner, stop] : m_walks)
      stop->store(true);
  }
  m_wake.notify_all();
  m_worker.join();
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
  ::close(m_lock);  // after the folder has gone: nobody may take it for a crashed program's
}

void ChosenFolders::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_all();
}

void ChosenFolders::work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
    // Jobs queued before the end still run: their walks stop at once, removals finish.
    if (m_jobs.empty())
      return;
    auto job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void ChosenFolders::remove_ended() {
  std::error_code error;
  for (fs::directory_iterator it(m_parent, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& folder = it->path();
    std::error_code ignored;
    if (folder.filename().native().starts_with('.') || folder == m_path ||
        !it->is_directory(ignored) || it->is_symlink(ignored))
      continue;
    Fd lock(::open((folder / kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // No lock file: a folder of an earlier version, which named folders by pid, or one whose
    // removal stopped half way. A running program's folder always has its lock file.
    if (lock ? ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 : errno == ENOENT)
      fs::remove_all(folder, ignored);
  }
}

std::shared_ptr<std::atomic<bool>> ChosenFolders::start_walk(const void* owner) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(m_mutex);
  if (m_stopping)
    stop->store(true);
  else
    m_walks.emplace(owner, stop);
  return stop;
}

void ChosenFolders::end_walk(const void* owner, const std::shared_ptr<std::atomic<bool>>& stop) {
  std::lock_guard lock(m_mutex);
  for (auto [it, last] = m_walks.equal_range(owner); it != last; ++it) {
    if (it->second == stop) {
      m_walks.erase(it);
      break;
    }
  }
}

std::optional<fs::path> ChosenFolders::mirror(const fs::path& folder, const void* owner) {
  auto stop = start_walk(owner);
  auto made = mirror(folder, owner, *stop);
  end_walk(owner, stop);
  return made;
}

std::optional<fs::path> ChosenFolders::mirror(const fs::path& folder, const void* owner,
                                              const std::atomic<bool>& stop) {
  const fs::path name =
      folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  Fd from(open_chosen(folder));
  if (name.empty() || !from || stop)
    return std::nullopt;
  fs::path base;
  {
    std::lock_guard lock(m_mutex);
    base = m_path / std::to_string(++m_next);
  }
  const fs::path root = base / name;
  struct stat skip {};
  int into = -1;
  if (::mkdir(base.c_str(), 0700) == 0 && ::stat(base.c_str(), &skip) == 0 &&
      ::mkdir(root.c_str(), 0700) == 0)
    into = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The walk never enters the mirror it is writing, whichever folder the user chose.
  const bool walked = into >= 0 && mirror_walk(from.release(), into, skip, stop);
  {
    std::lock_guard lock(m_mutex);
    // Checked with the lock held: release() either finds this mirror or has said stop already.
    if (walked && !stop) {
      m_mirrors.emplace(owner, base);
      return root;
    }
  }
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return std::nullopt;
}

void ChosenFolders::prepare(std::vector<fs::path> folders, const void* owner, Prepared done) {
  // Counted from now: a release before the worker comes to this stops it too.
  auto stop = start_walk(owner);
  post([this, folders = std::move(folders), owner, stop, done = std::move(done)] {
    std::vector<fs::path> paths;
    for (const auto& folder : folders) {
      if (auto mirror = this->mirror(folder, owner, *stop)) {
        paths.push_back(std::move(*mirror));
        continue;
      }
      // Released meanwhile: nothing more is for this owner. Otherwise the folder cannot be
      // mirrored, and its files go one by one.
      if (*stop) {
        paths.clear();
        break;
      }
      for (auto& file : list(folder))
        paths.push_back(std::move(file));
    }
    end_walk(owner, stop);
    done(std::move(paths));
  });
}

void ChosenFolders::release(const void* owner) {
  std::vector<fs::path> mirrors;
  {
    std::lock_guard lock(m_mutex);
    for (auto [it, last] = m_walks.equal_range(owner); it != last; ++it)
      it->second->store(true);
    for (auto [it, last] = m_mirrors.equal_range(owner); it != last; ++it)
      mirrors.push_back(it->second);
    m_mirrors.erase(owner);
  }
  if (mirrors.empty())
    return;
  post([mirrors = std::move(mirrors)] {
    for (const auto& mirror : mirrors) {
      std::error_code ignored;
      fs::remove_all(mirror, ignored);
    }
  });
}

void ChosenFolders::finish_queued() {
  std::promise<void> finished;
  auto done = finished.get_future();
  post([&finished] { finished.set_value(); });
  done.wait();
}

std::vector<fs::path> ChosenFolders::list(const fs::path& folder) {
  std::vector<fs::path> files;
  if (int from = open_chosen(folder); from >= 0)
    list_walk(from, folder, files);
  return files;
}

}  // namespace cadenzo::platform::gtk
