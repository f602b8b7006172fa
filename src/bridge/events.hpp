#pragma once

// Events: named messages with a JSON payload, sent from the native side or from a page to every
// listener of the name whose target matches. Pages register listeners through the `event`
// module; the hub keeps, per web view, which ids a page listens with and delivers an emission to
// a page by asking for one script evaluation that hands the ids to the page's dispatcher. Native
// code may listen too, with the same targets and the same id counter.
//
// Threads: every method may be called from any thread. The hub's lock guards its tables only; it
// is never held while a script evaluation is requested or a native handler runs, so that neither
// a busy main thread nor a handler that listens or emits can stall an emitter.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace cadenzo::bridge {

// Letters and digits of any script, `-`, `/`, `:` and `_`; the empty name passes.
bool is_valid_event_name(std::string_view name);
// The text an emission with an invalid name fails with.
Error invalid_event_name(std::string_view name);

// Which listeners an emission is meant for, and which emissions a listener wants.
struct EventTarget {
  // In this order; the labelled kinds are those from AnyLabel on, except App.
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any and App

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget labelled(Kind kind, std::string label) { return {kind, std::move(label)}; }

  // From {"kind": K} or {"kind": K, "label": L}; the error is the decoding message a page sees.
  static Result<EventTarget> from_json(const Json& value);
  // Compact, "kind" first: {"kind":"Window","label":"main"}.
  std::string to_json() const;
  bool operator==(const EventTarget&) const = default;
};

std::string_view kind_name(EventTarget::Kind kind);

// How an emission picks its listeners.
struct Recipients {
  enum class Way {
    All,      // every listener of the name
    Target,   // emit to a target (Any behaves as All)
    Window,   // the shell's own events of a window
    Webview,  // the shell's own events of a web view
  };
  Way way = Way::All;
  EventTarget target;  // Target
  std::string label;   // Window, Webview

  static Recipients all() { return {}; }
  static Recipients to(EventTarget target) { return {Way::Target, std::move(target), {}}; }
  static Recipients window(std::string label) { return {Way::Window, {}, std::move(label)}; }
  static Recipients webview(std::string label) { return {Way::Webview, {}, std::move(label)}; }
};

// Whether a listener with target `listener` receives an emission sent to `recipients`.
bool matches(const EventTarget& listener, const Recipients& recipients);

// What a native listener receives.
struct Event {
  std::string name;
  std::string payload;  // JSON text; "null" when absent
  std::uint32_t id = 0;
};

class EventHub {
 public:
  // The pages the hub reaches: which web views are alive, and the road of its scripts into them.
  // The application's page scripts (PageScripts) are it; tests put a fake in their place.
  class Pages {
   public:
    virtual ~Pages() = default;
    // Any thread. The labels of the web views that are alive now.
    virtual std::vector<std::string> webview_labels() const = 0;
    // Any thread. Requests one evaluation of `script` in the web view's main frame, run in
    // request order; fails when it cannot be made (the web view or the loop is gone). Never
    // waits for the main thread; may call the hub, whose lock is not held.
    virtual Result<void> deliver(const std::string& webview, std::string script) = 0;
  };
  using NativeHandler = std::function<void(const Event&)>;

  // `pages` must outlive the hub.
  explicit EventHub(Pages& pages) : m_road(pages) {}

  // The next event id: one counter for page and native listeners, wrapping at 2^32.
  std::uint32_t next_id() { return m_next_id.fetch_add(1, std::memory_order_relaxed); }

  // Records a page listener of `webview` for the page `page` (current_page() when the listen
  // request arrived): asks for the listen script, and records the listener only when that
  // request could be made and the page still shows once it was. A page that has gone meanwhile
  // gets nothing recorded: its listener must not count for the page after it, which holds no
  // handler for it. The id is used up either way. The name must already have passed the check.
  Result<std::uint32_t> listen_page(const std::string& webview, std::uint64_t page,
                                    const std::string& name, const EventTarget& target,
                                    std::uint32_t handler);
  // Forgets the page listener `id` of `name` in every web view. Unknown names and ids are fine.
  void unlisten_page(const std::string& name, std::uint32_t id);
  // A new document shows in `webview`. The listeners of the pages before it no longer count as
  // listening (has_page_listener()), but emissions still carry the ids of the last
  // kEarlierPagesKept pages of the web view that listened: the engine keeps a few pages alive
  // for going back, and one that comes back has its handlers still. Those of older pages are
  // dropped as soon as a newer page listens, so a page that reloads all day holds the registry
  // and its emissions to a few pages' listeners.
  void page_committed(const std::string& webview);
  // `webview` is closed: its listeners are dropped, and a listen of its page still on the way
  // records nothing.
  void webview_closed(const std::string& webview);
  // Any thread. The page showing in `webview`: a number that changes at every page_committed()
  // and webview_closed() and is never reused, 0 before the first.
  std::uint64_t current_page(const std::string& webview) const;

  // How many pages that listened before the page showing now keep their listeners in a web view.
  static constexpr std::size_t kEarlierPagesKept = 2;

  // For tests and benchmarks: the page listeners recorded over every web view, and the ids of
  // those of `webview` for `name`, oldest first (what an emission to everyone hands to its page).
  std::size_t page_listener_count() const;
  std::vector<std::uint32_t> page_listener_ids(const std::string& webview,
                                               const std::string& name) const;

  // A native listener; `handler` runs on the emitting thread, after the pages were asked.
  std::uint32_t listen(const std::string& name, EventTarget target, NativeHandler handler);
  void unlisten(std::uint32_t id);

  // Delivers an emission: checks the name, asks each live web view that listens for the name to
  // dispatch it to its matching ids, then calls the matching native listeners. The first failed
  // request ends the emission with its error.
  Result<void> emit(const std::string& name, std::string_view payload_json,
                    const Recipients& recipients);

  // Whether a page that shows now listens for `name` with a target `accept` takes.
  bool has_page_listener(const std::string& name,
                         const std::function<bool(const EventTarget&)>& accept) const;

 private:
  struct PageListener {
    EventTarget target;
    std::uint32_t id;
  };
  struct NativeListener {
    std::string name;
    EventTarget target;
    std::shared_ptr<NativeHandler> handler;
  };
  // The listeners one page of a web view recorded: event name -> listeners in registration order.
  struct PageListeners {
    std::uint64_t page = 0;
    std::map<std::string, std::vector<PageListener>> names;
  };
  // Web view label -> the pages that listened and are kept, oldest first; at most
  // kEarlierPagesKept of them before the last.
  using PageTable = std::map<std::string, std::deque<PageListeners>>;

  // Under m_mutex.
  std::uint64_t page_of(const std::string& webview) const;

  // Where listen and emit scripts go.
  Pages& m_road;
  std::atomic<std::uint32_t> m_next_id{0};
  mutable std::mutex m_mutex;
  PageTable m_pages;
  // One number per web-view label ever used, closed ones included: it is what tells a late
  // listen of a closed web view from one of a later web view with the same label.
  std::map<std::string, std::uint64_t> m_current_page;
  std::uint64_t m_last_page = 0;
  std::map<std::uint32_t, NativeListener> m_native;
};

}  // namespace cadenzo::bridge
