#include "commands/modules.hpp"

#include <iterator>

#include "base/os.hpp"
#include "bridge/args.hpp"
#include "commands/path_text.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::Invocation;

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
  PathModule(const config::AppContext& context, const bridge::Environment& environment,
             const platform::Platform& platform)
      : m_context(context), m_environment(environment), m_platform(platform) {}
  std::string_view name() const override { return "path"; }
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

    const auto env = platform::process_directory_environment(
        m_environment.executable_path, m_context.config.identifier, m_context.package.crate_name);
    auto folder = m_platform.standard_directory(*directory, env);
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

  const config::AppContext& m_context;
  const bridge::Environment& m_environment;
  const platform::Platform& m_platform;
};

}  // namespace

std::unique_ptr<bridge::Module> make_path_module(const config::AppContext& context,
                                                 const bridge::Environment& environment,
                                                 const platform::Platform& platform) {
  return std::make_unique<PathModule>(context, environment, platform);
}

}  // namespace cadenzo::commands
