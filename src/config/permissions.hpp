#pragma once

// The compiled-in permission set and the access decision every module command passes.
//
// The manifests say which permissions exist; the grant table, resolved once at start-up from the
// `core` default set, says which full command names may run in which windows and web views for
// which page origins. Nothing here changes after construction, so readers only need the lock that
// the command channel holds around each decision.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cadenzo::config {

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSetEntry {
  std::string identifier;
  std::vector<std::string> permissions;  // in order
};

struct Manifest {
  std::string key;
  std::map<std::string, Permission> permissions;  // keyed by identifier
  PermissionSetEntry default_set;
};

// Where a page comes from, as the command channel classified it.
struct Origin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // the page URL; only meaningful for Remote

  static Origin local() { return {Kind::Local, {}}; }
  static Origin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
};

struct ExecutionContext {
  Origin::Kind kind = Origin::Kind::Local;
  std::string url_pattern;  // only for Remote: a glob over the whole URL
};

struct GrantEntry {
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  ExecutionContext context;
  std::optional<std::uint64_t> scope_id;
};

// Heterogeneous lookup, so that the per-command decision hashes the caller's string_view
// without building a std::string first.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using GrantTable =
    std::unordered_map<std::string, std::vector<GrantEntry>, StringHash, std::equal_to<>>;

// The permissions every module declares and its default set, by module key ("core:window"). The
// compiled-in set is resolved from them once; they are built on each call and kept by no one.
std::map<std::string, Manifest> compiled_in_manifests();

class PermissionSet {
 public:
  // The set compiled into this application.
  static PermissionSet compiled_in();

  const GrantTable& allowed_commands() const { return m_allowed; }
  const GrantTable& denied_commands() const { return m_denied; }
  bool has_app_manifest() const { return m_has_app_manifest; }

  // Adds a grant entry for a full command name. The compiled-in set is built this way; test
  // programs use it to grant their own test modules.
  void grant(const std::string& command, GrantEntry entry) {
    m_allowed[command].push_back(std::move(entry));
  }

  // The grant entries that allow `command` for a page of `origin` in the given window and web
  // view, in table order. Empty means "none": the command must be refused.
  std::vector<const GrantEntry*> resolve_access(std::string_view command,
                                                std::string_view window_label,
                                                std::string_view webview_label,
                                                const Origin& origin) const;
  // The same decision when only "some entry" or "none" matters: no list is built. This is the
  // form the command channel asks on every command.
  bool allows(std::string_view command, std::string_view window_label,
              std::string_view webview_label, const Origin& origin) const;

 private:
  bool denied(std::string_view command, const Origin& origin) const;
  static bool entry_matches(const GrantEntry& entry, std::string_view window_label,
                            std::string_view webview_label, const Origin& origin);

  GrantTable m_allowed;
  GrantTable m_denied;
  bool m_has_app_manifest = false;
};

// Glob match of a whole label (`*`, `?` and bracket expressions).
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace cadenzo::config
