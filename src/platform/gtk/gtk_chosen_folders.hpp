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
// outside the chosen folder can be reached through it. The chosen folder may be shared with
// people who can change it while it is walked, so the walk never looks a name up twice: each
// entry is opened once, relative to its folder's descriptor and without following a link, its
// type is read from that descriptor, and the link or the folder below is made from it. An entry
// swapped for a link mid-walk is passed over; it never brings in a file from elsewhere. A link
// fails across file systems (a folder on another disk than the mirror) and for files the system
// does not let this user link; then the mirror is given up, nothing is left behind, and the
// caller hands the engine the folder's files one by one (`list`), which keeps their bytes and
// names but not their paths inside the folder.
//
// The mirror must never be writable from web content: a write through a hard link reaches the
// user's file. Its folder lies outside every folder the engine binds writable (its data and cache
// folders) and is given to the sandbox read-only.
//
// Each running program owns one folder under the state folder, and owns it by a lock it holds on
// a file inside (flock), not by its pid: pids mean nothing to another pid namespace (a sandboxed
// instance, or the same home folder on two machines) and are reused after a crash. A folder whose
// lock nobody holds is left from a program that has ended, and the next start removes it, with
// the hard links that would otherwise keep the bytes of files the user has since deleted.
//
// Walking a folder of tens of thousands of files takes seconds on slow disks, so mirrors are made
// and removed on a worker thread of their own, in the order asked for.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cadenzo::platform::gtk {

class ChosenFolders {
 public:
  // Makes this program's folder under `parent` (the program's state folder) and takes its lock;
  // the folders of programs that have ended are removed on the worker. Null when it cannot be
  // made. Any thread.
  static std::unique_ptr<ChosenFolders> create(const std::filesystem::path& parent);
  // Stops the walks in flight, waits for the worker, and removes every mirror and this program's
  // folder: the user's files stay as they are. Then the lock is let go.
  ~ChosenFolders();
  ChosenFolders(const ChosenFolders&) = delete;
  ChosenFolders& operator=(const ChosenFolders&) = delete;

  // The folder to show the sandbox, read-only.
  const std::filesystem::path& path() const { return m_path; }

  // Any thread; walks on the calling thread. A mirror of `folder` kept for `owner` (a web view)
  // until `release(owner)`: the path of a folder with `folder`'s name and tree. Nullopt when a
  // file cannot be linked, or `owner` is released before the walk is done.
  std::optional<std::filesystem::path> mirror(const std::filesystem::path& folder,
                                              const void* owner);

  // Any thread; returns at once. On the worker, what the engine is to be given for the chosen
  // `folders`: each folder's mirror kept for `owner`, or, for a folder that cannot be mirrored,
  // its files. `done` runs on the worker with that list, which is empty when `owner` was
  // released or these folders went meanwhile.
  using Prepared = std::function<void(std::vector<std::filesystem::path> paths)>;
  void prepare(std::vector<std::filesystem::path> folders, const void* owner, Prepared done);

  // Any thread; returns at once. Stops `owner`'s walks and removes its mirrors on the worker:
  // its page has gone, and with it every file it was given.
  void release(const void* owner);

  // Any thread but the worker. Waits until the work queued so far is done.
  void finish_queued();

  // The files of `folder` the engine would list, in no particular order.
  static std::vector<std::filesystem::path> list(const std::filesystem::path& folder);

  // The name of the file inside each program's folder whose lock marks the program as running.
  static constexpr const char* kLockName = "lock";

 private:
  ChosenFolders(std::filesystem::path parent, std::filesystem::path path, int lock);
  // Any thread. Queues `job` for the worker.
  void post(std::function<void()> job);
  void work();
  // On the worker: removes the folders under the parent whose lock nobody holds.
  void remove_ended();
  // A walk for `owner`, stopped by release(owner) or the end of these folders.
  std::shared_ptr<std::atomic<bool>> start_walk(const void* owner);
  void end_walk(const void* owner, const std::shared_ptr<std::atomic<bool>>& stop);
  std::optional<std::filesystem::path> mirror(const std::filesystem::path& folder,
                                              const void* owner, const std::atomic<bool>& stop);

  std::filesystem::path m_parent;
  std::filesystem::path m_path;
  int m_lock = -1;  // the open lock file, locked while this object lives

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::uint64_t m_next = 0;
  std::multimap<const void*, std::filesystem::path> m_mirrors;
  // The walks in flight or queued, by owner; release() sets their flags.
  std::multimap<const void*, std::shared_ptr<std::atomic<bool>>> m_walks;
  std::thread m_worker;
};

}  // namespace cadenzo::platform::gtk
