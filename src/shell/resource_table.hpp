#pragma once

// Native objects handed to pages (images, menus, menu items), named by a random 32-bit `rid`.
// There is one table per web view, one per window and one for the application.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cadenzo::shell {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

// "The resource id {rid} is invalid.": the answer to a rid that names nothing.
std::string invalid_resource_id(ResourceId rid);

class ResourceTable {
 public:
  // Stores `resource` under a fresh rid drawn from the OS random source (redrawn while taken).
  ResourceId add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId rid) const;
  template <typename T>
  std::shared_ptr<T> get_as(ResourceId rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // Removes the entry; false when there was none.
  bool close(ResourceId rid);
  // Drops every entry. The objects are released after the lock is let go, so that a destructor
  // that touches a table cannot deadlock.
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> m_entries;
};

}  // namespace cadenzo::shell
