#include "shell/resource_table.hpp"

#include "base/random.hpp"

namespace cadenzo::shell {

std::string invalid_resource_id(ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(m_mutex);
  ResourceId rid;
  do {
    rid = random_u32_or_die();
  } while (m_entries.contains(rid));
  m_entries.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId rid) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(rid);
  return it == m_entries.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> released;
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(rid);
  if (it == m_entries.end())
    return false;
  released = std::move(it->second);
  m_entries.erase(it);
  return true;
}

void ResourceTable::clear() {
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(m_mutex);
    released.swap(m_entries);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

}  // namespace cadenzo::shell
