#include "commands/modules.hpp"

#include "base/os.hpp"
#include "bridge/args.hpp"
#include "commands/image.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::Invocation;

class ImageModule final : public bridge::Module {
 public:
  explicit ImageModule(const shell::WebViewRegistry& webviews) : m_webviews(webviews) {}
  std::string_view name() const override { return "image"; }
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
    auto webview = m_webviews.get(invocation.webview_label);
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

  const shell::WebViewRegistry& m_webviews;
};

}  // namespace

std::unique_ptr<bridge::Module> make_image_module(const shell::WebViewRegistry& webviews) {
  return std::make_unique<ImageModule>(webviews);
}

}  // namespace cadenzo::commands
