#include "commands/path_text.hpp"

#include "base/url.hpp"

namespace cadenzo::commands::path_text {
namespace {

enum class Kind { Root, Current, Parent, Name };
struct Component {
  Kind kind;
  std::string_view text;
};

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (path.starts_with("/")) {
    out.push_back({Kind::Root, "/"});
    i = 1;
  }
  bool first = true;
  while (i <= path.size()) {
    auto end = path.find('/', i);
    if (end == std::string_view::npos)
      end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == ".") {
      // "." is a component only at the very start of a relative path.
      if (first && out.empty())
        out.push_back({Kind::Current, part});
    } else if (part == "..") {
      out.push_back({Kind::Parent, part});
    } else if (!part.empty()) {
      out.push_back({Kind::Name, part});
    }
    first = false;
    i = end + 1;
  }
  return out;
}

void pop_last(std::string& text) {
  if (text.empty() || text == "/")
    return;
  auto slash = text.find_last_of('/');
  if (slash == std::string::npos)
    text.clear();
  else
    text.erase(slash == 0 ? 1 : slash);
}

std::string normalize_components(std::string_view path) {
  std::string text;
  for (const auto& c : components(path)) {
    switch (c.kind) {
      case Kind::Root:
        text.push_back('/');
        break;
      case Kind::Current:
        break;
      case Kind::Parent:
        pop_last(text);
        break;
      case Kind::Name:
        if (!text.empty() && !text.ends_with("/") && !text.ends_with("\\"))
          text.push_back('/');
        text += c.text;
        break;
    }
  }
  return text;
}

std::optional<std::string_view> file_name(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back().kind != Kind::Name)
    return std::nullopt;
  return parts.back().text;
}

}  // namespace

std::string normalize(std::string_view path) {
  std::string p = normalize_components(path);
  if (p.empty() && path == "..")
    return "..";
  if (p.empty() && path == ".")
    return ".";
  if (!path.empty() && (path.ends_with("/") || path.ends_with("\\")))
    p.push_back('/');
  return p;
}

std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& element : paths) {
    if (element.empty())
      continue;
    joined += element;
    if (!element.ends_with("/") && !element.ends_with("\\"))
      joined.push_back('/');
  }
  std::string p = normalize_components(joined);
  return p.empty() ? "." : p;
}

std::string append(std::string base, std::string_view path) {
  if (path.starts_with("/"))
    return std::string(path);
  if (base.empty())
    return std::string(path);
  if (!base.ends_with("/"))
    base.push_back('/');
  base += path;
  return base;
}

std::string resolve(const std::string& current_dir, const std::vector<std::string>& paths) {
  std::string combined = current_dir;
  for (const auto& element : paths)
    combined = append(combined, element);
  std::vector<std::string_view> names;
  bool rooted = false;
  for (const auto& c : components(combined)) {
    if (c.kind == Kind::Root)
      rooted = true;
    if (c.kind == Kind::Parent && !names.empty())
      names.pop_back();
    if (c.kind == Kind::Name)
      names.push_back(c.text);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      out.push_back('/');
    out += names[i];
  }
  return out;
}

Result<std::string> dirname(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back().kind == Kind::Root)
    return make_error("path does not have a parent");
  parts.pop_back();
  std::string out;
  for (const auto& c : parts) {
    if (c.kind == Kind::Root) {
      out.assign(1, '/');
      continue;
    }
    if (!out.empty() && out.back() != '/')
      out.push_back('/');
    out.append(c.text.data(), c.text.size());
  }
  return out;
}

Result<std::string> extname(std::string_view path) {
  auto name = file_name(path);
  if (!name)
    return make_error("path does not have an extension");
  auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return make_error("path does not have an extension");
  return std::string(name->substr(dot + 1));
}

Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext) {
  auto name = file_name(path);
  if (!name)
    return make_error("path does not have a basename");
  std::string out = utf8_lossy(*name);
  if (ext && !ext->empty() && out.ends_with(*ext))
    out.erase(out.size() - ext->size());
  return out;
}

bool is_absolute(std::string_view path) {
  return path.starts_with("/");
}

}  // namespace cadenzo::commands::path_text
