#include "commands/modules.hpp"

#include "base/os.hpp"
#include "bridge/args.hpp"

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
  explicit AppModule(const config::AppContext& context) : m_context(context) {}
  std::string_view name() const override { return "app"; }
  std::vector<Command> commands() override {
    auto value = [this](std::string name, auto read) {
      return Command::sync(std::move(name), [this, read](Invocation& invocation) {
        invocation.responder->resolve(read(m_context));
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
  const config::AppContext& m_context;
};

// The page names standard folders by number: 1 is this table's first entry.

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

std::unique_ptr<bridge::Module> make_app_module(const config::AppContext& context) {
  return std::make_unique<AppModule>(context);
}

}  // namespace cadenzo::commands
