#include "platform/gtk/gtk_chosen_folders.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace cadenzo::platform::gtk {

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& entry) {
  return entry.filename().native().starts_with('.');
}

// Walks `from` as the engine lists a chosen folder: `file` for each regular file, with its path
// inside `from`; `folder` for each folder on the way down, before its contents. Entries that
// vanish or cannot be read are passed over, as the engine passes them over, and so is the folder
// `skip` (a mirror being written, which its own walk must never enter).
template <typename OnFolder, typename OnFile>
bool walk(const fs::path& from, const fs::path& inside, const fs::path& skip, OnFolder&& folder,
          OnFile&& file) {
  std::error_code error;
  fs::directory_iterator it(from, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::path& entry = it->path();
    if (hidden(entry))
      continue;
    std::error_code status_error;
    const auto status = it->symlink_status(status_error);
    if (status_error)
      continue;
    const fs::path relative = inside / entry.filename();
    if (fs::is_directory(status)) {
      if (!skip.empty() && fs::equivalent(entry, skip, status_error))
        continue;
      if (!folder(relative) || !walk(entry, relative, skip, folder, file))
        return false;
    } else if (fs::is_regular_file(status)) {
      if (!file(entry, relative))
        return false;
    }
  }
  return true;
}

// Whether the process `name` (a folder named after its pid) has ended.
bool ended(const std::string& name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
    return false;  // not one of ours: leave it
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::unique_ptr<ChosenFolders> ChosenFolders::create(const fs::path& parent) {
  std::error_code error;
  fs::create_directories(parent, error);
  if (error)
    return nullptr;
  fs::permissions(parent, fs::perms::owner_all, error);
  for (fs::directory_iterator it(parent, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    std::error_code ignored;
    if (ended(it->path().filename().string()))
      fs::remove_all(it->path(), ignored);
  }
  const fs::path own = parent / std::to_string(getpid());
  fs::remove_all(own, error);  // a process before this one with the same pid
  error.clear();
  if (!fs::create_directory(own, error) || error)
    return nullptr;
  return std::unique_ptr<ChosenFolders>(new ChosenFolders(own));
}

ChosenFolders::~ChosenFolders() {
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
}

std::optional<fs::path> ChosenFolders::mirror(const fs::path& folder, const void* owner) {
  const fs::path name =
      folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  if (name.empty())
    return std::nullopt;
  const fs::path base = m_path / std::to_string(++m_next);
  const fs::path root = base / name;
  std::error_code error;
  if (!fs::create_directories(root, error))
    return std::nullopt;
  // The walk never enters the mirror it is writing, whichever folder the user chose.
  const bool made = walk(
      folder, fs::path(), base,
      [&](const fs::path& relative) {
        std::error_code made_error;
        return fs::create_directory(root / relative, made_error) && !made_error;
      },
      [&](const fs::path& file, const fs::path& relative) {
        return link(file.c_str(), (root / relative).c_str()) == 0;
      });
  if (!made) {
    fs::remove_all(base, error);
    return std::nullopt;
  }
  m_mirrors.emplace(owner, base);
  return root;
}

void ChosenFolders::release(const void* owner) {
  const auto [first, last] = m_mirrors.equal_range(owner);
  for (auto it = first; it != last; ++it) {
    std::error_code ignored;
    fs::remove_all(it->second, ignored);
  }
  m_mirrors.erase(first, last);
}

std::vector<fs::path> ChosenFolders::list(const fs::path& folder) {
  std::vector<fs::path> files;
  walk(
      folder, fs::path(), fs::path(), [](const fs::path&) { return true; },
      [&](const fs::path& file, const fs::path&) {
        files.push_back(file);
        return true;
      });
  return files;
}

}  // namespace cadenzo::platform::gtk
