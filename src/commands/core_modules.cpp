#include "commands/core_modules.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "app/app.hpp"
#include "bridge/args.hpp"
#include "commands/image.hpp"
#include "commands/path_text.hpp"

namespace cadenzo::commands {
namespace {

// Kept in the program's data, and read through a volatile pointer so that the compiler cannot
// fold it away: a packaging step overwrites these bytes in the finished program.
[[gnu::used]] volatile char g_bundle_type_marker[] = "__ORRIN_BUNDLE_TYPE_VAR_UNK";

using bridge::Args;
using bridge::Invocation;

// Answers a Result: its value, or a rejection with its text.
template <typename T>
void answer(Invocation& invocation, const Result<T>& result) {
  if (result)
    invocation.responder->resolve(*result);
  else
    invocation.responder->reject(result.error().message);
}

// A module that keeps the App it was initialised with.
class AppAwareModule : public app::Module {
 public:
  Result<void> initialize(app::App& app) override {
    m_app = &app;
    return {};
  }

 protected:
  app::App& application() { return *m_app; }

 private:
  app::App* m_app = nullptr;
};

class AppModule final : public AppAwareModule {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(Invocation& invocation) override {
    const auto& config = application().context().config;
    const auto& command = invocation.command;
    auto& responder = *invocation.responder;
    if (command == "version")
      responder.resolve(
          config.version.value_or(application().context().package.version.to_string()));
    else if (command == "name")
      responder.resolve(config.product_name.value_or(application().context().package.name));
    else if (command == "orrin_version")
      responder.resolve(kShellVersion);
    else if (command == "identifier")
      responder.resolve(config.identifier);
    else if (command == "bundle_type")
      responder.resolve(bundle_type_from_marker(bundle_type_marker()));
    else if (command == "supports_multiple_windows")
      responder.resolve(true);
    else
      return false;  // register_listener and remove_listener are not handled here
    return true;
  }
};

std::string directory_choices() {
  std::string out;
  for (int n = 1; n <= 23; ++n)
    out += (n > 1 ? ", " : "") + std::to_string(n);
  return out;
}

class PathModule final : public AppAwareModule {
 public:
  std::string_view name() const override { return "path"; }
  bool handle(Invocation& invocation) override {
    const auto& command = invocation.command;
    Args args(invocation, command);
    if (command == "resolve_directory") {
      resolve_directory(invocation, args);
    } else if (command == "resolve") {
      auto paths = args.required<std::vector<std::string>>("paths");
      if (!paths)
        return reject(invocation, paths.error());
      char buffer[PATH_MAX];
      if (!::getcwd(buffer, sizeof buffer))
        return reject(invocation, make_error(std::string("failed to read current dir: ") +
                                             std::strerror(errno)));
      invocation.responder->resolve(path_text::resolve(buffer, *paths));
    } else if (command == "normalize" || command == "dirname" || command == "extname" ||
               command == "is_absolute" || command == "basename") {
      auto path = args.required<std::string>("path");
      if (!path)
        return reject(invocation, path.error());
      if (command == "normalize") {
        invocation.responder->resolve(path_text::normalize(*path));
      } else if (command == "dirname") {
        answer(invocation, path_text::dirname(*path));
      } else if (command == "extname") {
        answer(invocation, path_text::extname(*path));
      } else if (command == "is_absolute") {
        invocation.responder->resolve(path_text::is_absolute(*path));
      } else {
        auto ext = args.optional<std::string>("ext");
        if (!ext)
          return reject(invocation, ext.error());
        answer(invocation, path_text::basename(*path, *ext));
      }
    } else if (command == "join") {
      auto paths = args.required<std::vector<std::string>>("paths");
      if (!paths)
        return reject(invocation, paths.error());
      invocation.responder->resolve(path_text::join(*paths));
    } else {
      return false;
    }
    return true;
  }

 private:
  static bool reject(Invocation& invocation, const Error& error) {
    invocation.responder->reject(error.message);
    return true;
  }

  void resolve_directory(Invocation& invocation, const Args& args) {
    auto number = args.required<std::uint16_t>("directory");
    if (!number)
      return (void)reject(invocation, number.error());
    if (*number < 1 || *number > 23)
      return (void)reject(
          invocation, args.failure("directory", "invalid value: " + std::to_string(*number) +
                                                    ", expected one of: " + directory_choices()));
    auto path = args.optional<std::string>("path");
    if (!path)
      return (void)reject(invocation, path.error());

    auto& app = application();
    const auto env = platform::process_directory_environment(app.environment().executable_path,
                                                             app.context().config.identifier,
                                                             app.context().package.crate_name);
    auto folder = app.platform().standard_directory(*number, env);
    if (!folder)
      return (void)invocation.responder->reject("unknown path");
    std::string result = *folder;
    if (*path) {
      if (*number == platform::kResourceDirectory)
        result = path_text::append(result, resource_relative(**path));
      else
        result = path_text::append(result, **path);
    }
    invocation.responder->resolve(result);
  }

  // Inside the resource folder a path may not climb out or restart from the root: those
  // components become the names "_up_" and "_root_".
  static std::string resource_relative(const std::string& path) {
    std::string out;
    auto add = [&](std::string_view name) {
      if (!out.empty())
        out += "/";
      out += name;
    };
    if (path.starts_with("/"))
      add("_root_");
    std::size_t i = 0;
    while (i <= path.size()) {
      auto end = path.find('/', i);
      if (end == std::string::npos)
        end = path.size();
      std::string_view part(path.data() + i, end - i);
      if (part == "..")
        add("_up_");
      else if (!part.empty() && part != ".")
        add(part);
      i = end + 1;
    }
    return out;
  }
};

class ResourcesModule final : public AppAwareModule {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle(Invocation& invocation) override {
    if (invocation.command != "close")
      return false;
    auto rid = Args(invocation, "close").required<ResourceId>("rid");
    if (!rid) {
      invocation.responder->reject(rid.error().message);
      return true;
    }
    // Web view first, then its window, then the application; one table lock at a time.
    auto& app = application();
    bool closed = false;
    if (auto webview = app.webviews().get(invocation.webview_label))
      closed = webview->resources().close(*rid);
    if (!closed)
      if (auto window = app.windows().get(invocation.window_label))
        closed = window->resources().close(*rid);
    if (!closed)
      closed = app.resources().close(*rid);
    if (closed)
      invocation.responder->resolve(nullptr);
    else
      invocation.responder->reject(invalid_resource_id(*rid));
    return true;
  }
};

class ImageModule final : public AppAwareModule {
 public:
  std::string_view name() const override { return "image"; }
  bool handle(Invocation& invocation) override {
    const auto& command = invocation.command;
    auto& responder = *invocation.responder;
    if (command == "from_bytes" || command == "from_path") {
      responder.reject(command +
                       " is only supported if the `image-ico` or `image-png` Kiln features are "
                       "enabled");
      return true;
    }
    if (command != "new" && command != "rgba" && command != "size")
      return false;
    auto webview = application().webviews().get(invocation.webview_label);
    if (!webview) {
      responder.reject("failed to acquire webview reference");
      return true;
    }
    Args args(invocation, command);
    if (command == "new") {
      auto rgba = args.required<std::vector<std::uint8_t>>("rgba");
      if (!rgba)
        return responder.reject(rgba.error().message), true;
      auto width = args.required<std::uint32_t>("width");
      if (!width)
        return responder.reject(width.error().message), true;
      auto height = args.required<std::uint32_t>("height");
      if (!height)
        return responder.reject(height.error().message), true;
      auto rid = webview->resources().add(
          std::make_shared<Image>(std::move(rgba).value(), *width, *height));
      responder.resolve(rid);
      return true;
    }
    auto rid = args.required<ResourceId>("rid");
    if (!rid)
      return responder.reject(rid.error().message), true;
    auto image = webview->resources().get_as<Image>(*rid);
    if (!image)
      return responder.reject(invalid_resource_id(*rid)), true;
    if (command == "rgba") {
      responder.resolve(image->rgba());
    } else {
      OrderedJson size;
      size["width"] = image->width();
      size["height"] = image->height();
      responder.respond(bridge::CommandResponse::json_text(dump_json(size)));
    }
    return true;
  }
};

}  // namespace

std::string bundle_type_marker() {
  std::string copy(sizeof g_bundle_type_marker - 1, '\0');
  for (std::size_t i = 0; i < copy.size(); ++i)
    copy[i] = g_bundle_type_marker[i];
  return copy;
}

std::string bundle_type_from_marker(std::string_view marker) {
  constexpr std::string_view prefix = "__ORRIN_BUNDLE_TYPE_VAR_";
  if (marker.size() == 27 && marker.starts_with(prefix)) {
    auto kind = marker.substr(prefix.size());
    if (kind == "DEB")
      return "deb";
    if (kind == "RPM")
      return "rpm";
    if (kind == "APP")
      return "appimage";
    if (kind == "MSI")
      return "msi";
    if (kind == "NSS")
      return "nsis";
  }
  return "app";
}

std::unique_ptr<app::Module> make_app_module() {
  return std::make_unique<AppModule>();
}
std::unique_ptr<app::Module> make_path_module() {
  return std::make_unique<PathModule>();
}
std::unique_ptr<app::Module> make_resources_module() {
  return std::make_unique<ResourcesModule>();
}
std::unique_ptr<app::Module> make_image_module() {
  return std::make_unique<ImageModule>();
}

}  // namespace cadenzo::commands
