#pragma once

// Folders chosen for a folder input, made visible to sandboxed web content.
//
// The engine lists a folder chosen for `<input webkitdirectory>` in the web process, which is
// where each file gets its path inside the folder (`webkitRelativePath`). In the sandbox the web
// process cannot see the user's files, and the engine takes no new sandbox paths once its first
// web process runs; it then hands the page one empty file named after the folder. So a folder
// the user chooses is mirrored into a folder of ours that the sandbox shows read-only from the
// start: the same tree of folders, each file a hard link to the user's file (no bytes copied, and
// the network process reads the same file through it). The engine lists the mirror as it would
// list the folder.
//
// What the mirror holds is what the engine would list: hidden entries (a leading dot) are left
// out, folders are followed, regular files are linked; symbolic links are left out, so nothing
// outside the chosen folder can be reached through it. A link fails across file systems (a
// folder on another disk than the mirror) and for files the system does not let this user link;
// then `mirror` gives up, leaves nothing behind, and the caller hands the engine the folder's
// files one by one (`list`), which keeps their bytes and names but not their paths inside the
// folder.
//
// The mirror must never be writable from web content: a write through a hard link reaches the
// user's file. Its folder lies outside every folder the engine binds writable (its data and cache
// folders) and is given to the sandbox read-only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cadenzo::platform::gtk {

class ChosenFolders {
 public:
  // Makes this process's folder under `parent` (the program's state folder), first removing the
  // folders of processes that are no longer running (left by a crash). Null when it cannot be
  // made.
  static std::unique_ptr<ChosenFolders> create(const std::filesystem::path& parent);
  // Removes every mirror: the user's files stay as they are.
  ~ChosenFolders();
  ChosenFolders(const ChosenFolders&) = delete;
  ChosenFolders& operator=(const ChosenFolders&) = delete;

  // The folder to show the sandbox, read-only.
  const std::filesystem::path& path() const { return m_path; }

  // A mirror of `folder` kept for `owner` (a web view) until `release(owner)`: the path of a
  // folder with `folder`'s name and tree. Nullopt when a file cannot be linked.
  std::optional<std::filesystem::path> mirror(const std::filesystem::path& folder,
                                              const void* owner);
  // Removes the mirrors made for `owner`: its page has gone, and with it every file it was given.
  void release(const void* owner);

  // The files of `folder` the engine would list, in no particular order.
  static std::vector<std::filesystem::path> list(const std::filesystem::path& folder);

 private:
  explicit ChosenFolders(std::filesystem::path path) : m_path(std::move(path)) {}

  std::filesystem::path m_path;
  std::uint64_t m_next = 0;
  std::multimap<const void*, std::filesystem::path> m_mirrors;
};

}  // namespace cadenzo::platform::gtk
