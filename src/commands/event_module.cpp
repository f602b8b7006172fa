#include "base/json.hpp"
#include "bridge/args.hpp"
#include "bridge/events.hpp"
#include "commands/modules.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::EventTarget;
using bridge::Invocation;
using bridge::Recipients;

class EventModule final : public bridge::Module {
 public:
  explicit EventModule(bridge::EventHub& events) : m_events(events) {}
  std::string_view name() const override { return "event"; }
  std::vector<Command> commands() override {
    auto command = [this](std::string name, auto body) {
      return Command::async(name, bridge::answering([this, body](Invocation& invocation) {
                              return (this->*body)(invocation);
                            }));
    };
    return {
        command("listen", &EventModule::listen),
        command("unlisten", &EventModule::unlisten),
        command("emit", &EventModule::emit),
        command("emit_to", &EventModule::emit_to),
    };
  }

 private:
  static Result<std::string> event_name(const Args& args) {
    TRY_ASSIGN(name, args.required<std::string>("event"));
    if (!bridge::is_valid_event_name(name))
      return args.failure(
          "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return name;
  }

  static Result<EventTarget> target(const Args& args) {
    TRY_ASSIGN(value, args.required<Json>("target"));
    auto target = EventTarget::from_json(value);
    if (!target)
      return args.failure("target", target.error().message);
    return target;
  }

  // The payload's JSON text; an absent payload is null.
  static Result<std::string> payload(const Args& args) {
    TRY_ASSIGN(value, args.optional<Json>("payload"));
    return value ? dump_json(*value) : std::string("null");
  }

  Result<std::uint32_t> listen(Invocation& invocation) {
    Args args(invocation, "listen");
    TRY_ASSIGN(name, event_name(args));
    TRY_ASSIGN(wanted, target(args));
    TRY_ASSIGN(handler, args.required<std::uint32_t>("handler"));
    return m_events.listen_page(invocation.webview_label, invocation.page, name, wanted, handler);
  }

  Result<std::nullptr_t> unlisten(Invocation& invocation) {
    Args args(invocation, "unlisten");
    TRY_ASSIGN(name, event_name(args));
    TRY_ASSIGN(id, args.required<std::uint32_t>("eventId"));
    m_events.unlisten_page(name, id);
    return nullptr;
  }

  Result<std::nullptr_t> emit(Invocation& invocation) {
    Args args(invocation, "emit");
    TRY_ASSIGN(name, event_name(args));
    TRY_ASSIGN(json, payload(args));
    TRY(m_events.emit(name, json, Recipients::all()));
    return nullptr;
  }

  Result<std::nullptr_t> emit_to(Invocation& invocation) {
    Args args(invocation, "emit_to");
    TRY_ASSIGN(wanted, target(args));
    TRY_ASSIGN(name, event_name(args));
    TRY_ASSIGN(json, payload(args));
    TRY(m_events.emit(name, json, Recipients::to(std::move(wanted))));
    return nullptr;
  }

  bridge::EventHub& m_events;
};

}  // namespace

std::unique_ptr<bridge::Module> make_event_module(bridge::EventHub& events) {
  return std::make_unique<EventModule>(events);
}

}  // namespace cadenzo::commands
