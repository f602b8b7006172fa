#include "commands/core_modules.hpp"

#include <iterator>

#include "base/os.hpp"
#include "bridge/args.hpp"
#include "bridge/runtime.hpp"
#include "commands/image.hpp"
#include "commands/path_text.hpp"

namespace cadenzo::commands {
namespace {

// Kept in the program's data, and read through a volatile pointer so that the compiler cannot
// fold it away: a packaging step overwrites these bytes in the finished program.
[[gnu::used]] volatile char g_bundle_type_marker[] = "__ORRIN_BUNDLE_TYPE_VAR_UNK";

using bridge::Args;
using bridge::Command;
using bridge::Invocation;

class AppModule final : public bridge::Module {
 public:
  std::string_view name() const override { return "app"; }
  Result<void> initialize(bridge::Runtime& runtime) override {
    m_context = &runtime.context;
    return {};
  }
  std::vector<Command> commands() override {
    auto value = [this](std::string name, auto read) {
      return Command::sync(std::move(name), [this, read](Invocation& invocation) {
        invocation.responder->resolve(read(*m_context));
      });
    };
    using Context = config::AppContext;
    return {
        value("version",
              [](const Context& c) {
                return c.config.version.value_or(c.package.version.to_string());
              }),
        value("name",
              [](const Context& c) { return c.config.product_name.value_or(c.package.name); }),
        value("orrin_version", [](const Context&) { return std::string(kShellVersion); }),
        value("identifier", [](const Context& c) { return c.config.identifier; }),
        value("bundle_type",
              [](const Context&) { return bundle_type_from_marker(bundle_type_marker()); }),
        value("supports_multiple_windows", [](const Context&) { return true; }),
        // The page's application-event listeners have no native counterpart here.
        Command::not_provided("register_listener"),
        Command::not_provided("remove_listener"),
    };
  }

 private:
  const config::AppContext* m_context = nullptr;
};

// The page names standard folders by number: 1 is this table's first entry.
constexpr platform::StandardDirectory kPageDirectories[] = {
    platform::StandardDirectory::Audio,        platform::StandardDirectory::Cache,
    platform::StandardDirectory::Config,       platform::StandardDirectory::Data,
    platform::StandardDirectory::LocalData,    platform::StandardDirectory::Document,
    platform::StandardDirectory::Download,     platform::StandardDirectory::Picture,
    platform::StandardDirectory::Public,       platform::StandardDirectory::Video,
    platform::StandardDirectory::Resource,     platform::StandardDirectory::Temp,
    platform::StandardDirectory::AppConfig,    platform::StandardDirectory::AppData,
    platform::StandardDirectory::AppLocalData, platform::StandardDirectory::AppCache,
    platform::StandardDirectory::AppLog,       platform::StandardDirectory::Desktop,
    platform::StandardDirectory::Executable,   platform::StandardDirectory::Font,
    platform::StandardDirectory::Home,         platform::StandardDirectory::Runtime,
    platform::StandardDirectory::Template,
};

std::optional<platform::StandardDirectory> page_directory(std::uint16_t number) {
  if (number < 1 || number > std::size(kPageDirectories))
    return std::nullopt;
  return kPageDirectories[number - 1];
}

std::string directory_choices() {
  std::string out;
  for (std::size_t n = 1; n <= std::size(kPageDirectories); ++n)
    out += (n > 1 ? ", " : "") + std::to_string(n);
  return out;
}

class PathModule final : public bridge::Module {
 public:
  std::string_view name() const override { return "path"; }
  Result<void> initialize(bridge::Runtime& runtime) override {
    m_context = &runtime.context;
    m_environment = &runtime.environment;
    m_platform = &runtime.platform;
    return {};
  }
  std::vector<Command> commands() override {
    // The commands that read one `path` argument.
    auto on_path = [](std::string name, auto compute) {
      return Command::sync(
          name, bridge::answering([name, compute](Invocation& invocation) -> Result<Json> {
            TRY_ASSIGN(path, Args(invocation, name).required<std::string>("path"));
            return compute(invocation, path);
          }));
    };
    using Text = Result<std::string>;
    return {
        Command::sync("resolve_directory",
                      bridge::answering([this](Invocation& i) { return resolve_directory(i); })),
        Command::sync("resolve", bridge::answering(&resolve)),
        on_path("normalize",
                [](Invocation&, const std::string& path) -> Text {
                  return path_text::normalize(path);
                }),
        Command::sync("join", bridge::answering([](Invocation& invocation) -> Text {
                        TRY_ASSIGN(
                            paths,
                            Args(invocation, "join").required<std::vector<std::string>>("paths"));
                        return path_text::join(paths);
                      })),
        on_path("dirname",
                [](Invocation&, const std::string& path) { return path_text::dirname(path); }),
        on_path("extname",
                [](Invocation&, const std::string& path) { return path_text::extname(path); }),
        on_path("basename",
                [](Invocation& invocation, const std::string& path) -> Text {
                  TRY_ASSIGN(ext, Args(invocation, "basename").optional<std::string>("ext"));
                  return path_text::basename(path, ext);
                }),
        on_path("is_absolute",
                [](Invocation&, const std::string& path) -> Result<bool> {
                  return path_text::is_absolute(path);
                }),
    };
  }

 private:
  static Result<std::string> resolve(Invocation& invocation) {
    TRY_ASSIGN(paths, Args(invocation, "resolve").required<std::vector<std::string>>("paths"));
    auto cwd = os::current_directory();
    if (!cwd)
      return make_error("failed to read current dir: " + cwd.error().message);
    return path_text::resolve(*cwd, paths);
  }

  Result<std::string> resolve_directory(Invocation& invocation) {
    Args args(invocation, "resolve_directory");
    TRY_ASSIGN(number, args.required<std::uint16_t>("directory"));
    const auto directory = page_directory(number);
    if (!directory)
      return args.failure("directory", "invalid value: " + std::to_string(number) +
                                           ", expected one of: " + directory_choices());
    TRY_ASSIGN(path, args.optional<std::string>("path"));

    const auto env = platform::process_directory_environment(m_environment->executable_path,
                                                             m_context->config.identifier,
                                                             m_context->package.crate_name);
    auto folder = m_platform->standard_directory(*directory, env);
    if (!folder)
      return make_error("unknown path");
    if (!path)
      return *folder;
    if (*directory == platform::StandardDirectory::Resource)
      return path_text::append(*folder, resource_relative(*path));
    return path_text::append(*folder, *path);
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

  const config::AppContext* m_context = nullptr;
  const bridge::Environment* m_environment = nullptr;
  platform::Platform* m_platform = nullptr;
};

class ResourcesModule final : public bridge::Module {
 public:
  std::string_view name() const override { return "resources"; }
  Result<void> initialize(bridge::Runtime& runtime) override {
    m_webviews = &runtime.webviews;
    m_windows = &runtime.windows;
    m_resources = &runtime.resources;
    return {};
  }
  std::vector<Command> commands() override {
    return {Command::sync("close", bridge::answering([this](Invocation& i) { return close(i); }))};
  }

 private:
  Result<std::nullptr_t> close(Invocation& invocation) {
    TRY_ASSIGN(rid, Args(invocation, "close").required<ResourceId>("rid"));
    // Web view first, then its window, then the application; one table lock at a time.
    if (auto webview = m_webviews->get(invocation.webview_label))
      if (webview->resources().close(rid))
        return nullptr;
    if (auto window = m_windows->get(invocation.window_label))
      if (window->resources().close(rid))
        return nullptr;
    if (m_resources->close(rid))
      return nullptr;
    return make_error(shell::invalid_resource_id(rid));
  }

  const shell::WebViewRegistry* m_webviews = nullptr;
  const shell::WindowRegistry* m_windows = nullptr;
  shell::ResourceTable* m_resources = nullptr;
};

class ImageModule final : public bridge::Module {
 public:
  std::string_view name() const override { return "image"; }
  Result<void> initialize(bridge::Runtime& runtime) override {
    m_webviews = &runtime.webviews;
    return {};
  }
  std::vector<Command> commands() override {
    auto refused = [](std::string name) {
      return Command::sync(name, [name](Invocation& invocation) {
        invocation.responder->reject(
            name +
            " is only supported if the `image-ico` or `image-png` Kiln features are enabled");
      });
    };
    auto on_table = [this](std::string name, auto command) {
      return Command::sync(name, bridge::answering([this, command](Invocation& invocation) {
                             return with_table(invocation, command);
                           }));
    };
    return {
        on_table("new", &create), refused("from_bytes"),   refused("from_path"),
        on_table("rgba", &rgba),  on_table("size", &size),
    };
  }

 private:
  // Runs `command` with the calling web view's resource table.
  template <typename F>
  auto with_table(Invocation& invocation, F command) -> decltype(command(invocation, nullptr)) {
    auto webview = m_webviews->get(invocation.webview_label);
    if (!webview)
      return make_error(bridge::kWebViewGoneError);
    return command(invocation, &webview->resources());
  }

  static Result<ResourceId> create(Invocation& invocation, ResourceTable* table) {
    Args args(invocation, "new");
    TRY_ASSIGN(rgba, args.required<std::vector<std::uint8_t>>("rgba"));
    TRY_ASSIGN(width, args.required<std::uint32_t>("width"));
    TRY_ASSIGN(height, args.required<std::uint32_t>("height"));
    return table->add(std::make_shared<Image>(std::move(rgba), width, height));
  }

  static Result<std::shared_ptr<Image>> image_of(Invocation& invocation, ResourceTable* table) {
    TRY_ASSIGN(rid, Args(invocation, invocation.command).required<ResourceId>("rid"));
    auto image = table->get_as<Image>(rid);
    if (!image)
      return make_error(shell::invalid_resource_id(rid));
    return image;
  }

  static Result<std::vector<std::uint8_t>> rgba(Invocation& invocation, ResourceTable* table) {
    TRY_ASSIGN(image, image_of(invocation, table));
    return image->rgba();
  }

  static Result<bridge::CommandResponse> size(Invocation& invocation, ResourceTable* table) {
    TRY_ASSIGN(image, image_of(invocation, table));
    OrderedJson size;
    size["width"] = image->width();
    size["height"] = image->height();
    return bridge::CommandResponse::json_text(dump_json(size));
  }

  const shell::WebViewRegistry* m_webviews = nullptr;
};

// A module whose commands are granted but not built yet: each answers "Command {name} not found".
class PendingModule final : public bridge::Module {
 public:
  PendingModule(std::string name, std::vector<std::string> granted)
      : m_name(std::move(name)), m_granted(std::move(granted)) {}
  std::string_view name() const override { return m_name; }
  std::vector<Command> commands() override {
    std::vector<Command> table;
    for (const auto& command : m_granted)
      table.push_back(Command::not_provided(command));
    return table;
  }

 private:
  std::string m_name;
  std::vector<std::string> m_granted;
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

std::unique_ptr<bridge::Module> make_app_module() {
  return std::make_unique<AppModule>();
}
std::unique_ptr<bridge::Module> make_path_module() {
  return std::make_unique<PathModule>();
}
std::unique_ptr<bridge::Module> make_resources_module() {
  return std::make_unique<ResourcesModule>();
}
std::unique_ptr<bridge::Module> make_image_module() {
  return std::make_unique<ImageModule>();
}

std::unique_ptr<bridge::Module> make_pending_module(std::string name,
                                                    std::vector<std::string> granted) {
  return std::make_unique<PendingModule>(std::move(name), std::move(granted));
}

}  // namespace cadenzo::commands
