#include "bridge/events.hpp"

#include <unordered_set>

#include "bridge/args.hpp"
#include "bridge/protocol.hpp"
#include "shell/label.hpp"

namespace cadenzo::bridge {
namespace {

using Kind = EventTarget::Kind;

constexpr Kind kKinds[] = {Kind::Any,    Kind::AnyLabel, Kind::App,
                           Kind::Window, Kind::Webview,  Kind::WebviewWindow};
// In the order of the kinds.
constexpr std::string_view kKindNames[] = {"Any",    "AnyLabel", "App",
                                           "Window", "Webview",  "WebviewWindow"};

bool has_label(Kind kind) {
  return kind != Kind::Any && kind != Kind::App;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // The same characters as window and web-view labels.
  return shell::is_valid_label(name);
}

Error invalid_event_name(std::string_view name) {
  return make_error("only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                    std::string(name));
}

std::string_view kind_name(Kind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

Result<EventTarget> EventTarget::from_json(const Json& value) {
  if (!value.is_object())
    return make_error(invalid_type(value, "internally tagged enum EventTarget"));
  auto kind_it = value.find("kind");
  if (kind_it == value.end())
    return make_error("missing field `kind`");
  if (!kind_it->is_string())
    return make_error(invalid_type(*kind_it, "variant identifier"));
  const auto& kind_text = kind_it->get_ref<const std::string&>();
  if (auto index = name_index(kind_text, kKindNames)) {
    const Kind kind = kKinds[*index];
    if (!has_label(kind))
      return EventTarget{kind, {}};
    auto label_it = value.find("label");
    if (label_it == value.end())
      return make_error("missing field `label`");
    if (!label_it->is_string())
      return make_error(invalid_type(*label_it, "a string"));
    return EventTarget{kind, label_it->get<std::string>()};
  }
  return make_error(unknown_variant(kind_text, kKindNames));
}

std::string EventTarget::to_json() const {
  std::string out = "{\"kind\":\"";
  out += kind_name(kind);
  out += '"';
  if (has_label(kind)) {
    out += ",\"label\":";
    out += json_string_literal(label);
  }
  out += '}';
  return out;
}

bool matches(const EventTarget& listener, const Recipients& recipients) {
  if (listener.kind == Kind::Any)
    return true;
  auto one_of = [&](std::initializer_list<Kind> kinds, const std::string& label) {
    for (Kind kind : kinds)
      if (listener.kind == kind)
        return listener.label == label;
    return false;
  };
  switch (recipients.way) {
    case Recipients::Way::All:
      return true;
    case Recipients::Way::Window:
      return one_of({Kind::Window, Kind::WebviewWindow}, recipients.label);
    case Recipients::Way::Webview:
      return one_of({Kind::Webview, Kind::WebviewWindow}, recipients.label);
    case Recipients::Way::Target:
      break;
  }
  const auto& label = recipients.target.label;
  switch (recipients.target.kind) {
    case Kind::Any:
      return true;
    case Kind::AnyLabel:
      return one_of({Kind::AnyLabel, Kind::Window, Kind::Webview, Kind::WebviewWindow}, label);
    case Kind::App:
      return listener.kind == Kind::App;
    case Kind::Window:
      return one_of({Kind::AnyLabel, Kind::Window}, label);
    case Kind::Webview:
      return one_of({Kind::AnyLabel, Kind::Webview}, label);
    case Kind::WebviewWindow:
      return one_of({Kind::AnyLabel, Kind::WebviewWindow}, label);
  }
  return false;
}

Result<std::uint32_t> EventHub::listen_page(const std::string& webview, std::uint64_t page,
                                            const std::string& name, const EventTarget& target,
                                            std::uint32_t handler) {
  const std::uint32_t id = next_id();
  if (current_page(webview) != page)
    return id;
  TRY(m_road.deliver(webview, protocol::listen_script(name, id, target.to_json(), handler)));
  std::lock_guard lock(m_mutex);
  // After a commit or a close between the check and here, the script went to the next page, if
  // any, which holds no handler for it and is never sent the id.
  if (page_of(webview) != page)
    return id;
  auto& pages = m_pages[webview];
  if (pages.empty() || pages.back().page != page) {
    pages.push_back({page, {}});
    if (pages.size() > kEarlierPagesKept + 1)
      pages.pop_front();
  }
  pages.back().names[name].push_back({target, id});
  return id;
}

std::uint64_t EventHub::current_page(const std::string& webview) const {
  std::lock_guard lock(m_mutex);
  return page_of(webview);
}

std::uint64_t EventHub::page_of(const std::string& webview) const {
  auto it = m_current_page.find(webview);
  return it == m_current_page.end() ? 0 : it->second;
}

void EventHub::unlisten_page(const std::string& name, std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  for (auto webview = m_pages.begin(); webview != m_pages.end();) {
    auto& pages = webview->second;
    for (auto page = pages.begin(); page != pages.end();) {
      auto& names = page->names;
      if (auto it = names.find(name); it != names.end()) {
        std::erase_if(it->second, [id](const PageListener& listener) { return listener.id == id; });
        if (it->second.empty())
          names.erase(it);
      }
      page = names.empty() ? pages.erase(page) : std::next(page);
    }
    webview = pages.empty() ? m_pages.erase(webview) : std::next(webview);
  }
}

void EventHub::page_committed(const std::string& webview) {
  std::lock_guard lock(m_mutex);
  m_current_page[webview] = ++m_last_page;
}

void EventHub::webview_closed(const std::string& webview) {
  std::lock_guard lock(m_mutex);
  // A number no listen on the way carries.
  m_current_page[webview] = ++m_last_page;
  m_pages.erase(webview);
}

std::size_t EventHub::page_listener_count() const {
  std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const auto& [webview, pages] : m_pages)
    for (const auto& page : pages)
      for (const auto& [name, listeners] : page.names)
        count += listeners.size();
  return count;
}

std::vector<std::uint32_t> EventHub::page_listener_ids(const std::string& webview,
                                                       const std::string& name) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::uint32_t> ids;
  if (auto pages = m_pages.find(webview); pages != m_pages.end())
    for (const auto& page : pages->second)
      if (auto listeners = page.names.find(name); listeners != page.names.end())
        for (const auto& listener : listeners->second)
          ids.push_back(listener.id);
  return ids;
}

std::uint32_t EventHub::listen(const std::string& name, EventTarget target, NativeHandler handler) {
  const std::uint32_t id = next_id();
  std::lock_guard lock(m_mutex);
  m_native[id] = {name, std::move(target), std::make_shared<NativeHandler>(std::move(handler))};
  return id;
}

void EventHub::unlisten(std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  m_native.erase(id);
}

Result<void> EventHub::emit(const std::string& name, std::string_view payload_json,
                            const Recipients& recipients) {
  if (!is_valid_event_name(name))
    return invalid_event_name(name);
  // Asked before the lock is taken: the web-view registry has a lock of its own.
  const auto live = m_road.webview_labels();

  struct Delivery {
    std::string webview;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Delivery> deliveries;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<NativeHandler>>> handlers;
  {
    std::lock_guard lock(m_mutex);
    std::unordered_set<std::string> seen;
    for (const auto& webview : live) {
      if (!seen.insert(webview).second)
        continue;
      auto pages = m_pages.find(webview);
      if (pages == m_pages.end())
        continue;
      std::optional<Delivery> delivery;
      for (const auto& page : pages->second) {
        auto listeners = page.names.find(name);
        if (listeners == page.names.end())
          continue;
        if (!delivery)
          delivery = Delivery{webview, {}};
        for (const auto& listener : listeners->second)
          if (matches(listener.target, recipients))
            delivery->ids.push_back(listener.id);
      }
      if (delivery)
        deliveries.push_back(std::move(*delivery));
    }
    for (const auto& [id, listener] : m_native)
      if (listener.name == name && matches(listener.target, recipients))
        handlers.emplace_back(id, listener.handler);
  }

  // The requests go out in the order of this emission; the main thread runs them in request
  // order, so every page sees its dispatches in emission order.
  for (const auto& delivery : deliveries)
    TRY(m_road.deliver(delivery.webview, protocol::emit_script(name, payload_json, delivery.ids)));
  if (!handlers.empty()) {
    Event event{name, std::string(payload_json), 0};
    for (const auto& [id, handler] : handlers) {
      event.id = id;
      (*handler)(event);
    }
  }
  return {};
}

bool EventHub::has_page_listener(const std::string& name,
                                 const std::function<bool(const EventTarget&)>& accept) const {
  std::lock_guard lock(m_mutex);
  for (const auto& [webview, pages] : m_pages) {
    // Only the page showing now, the last kept, counts.
    if (pages.back().page != page_of(webview))
      continue;
    auto it = pages.back().names.find(name);
    if (it == pages.back().names.end())
      continue;
    for (const auto& listener : it->second)
      if (accept(listener.target))
        return true;
  }
  return false;
}

}  // namespace cadenzo::bridge
