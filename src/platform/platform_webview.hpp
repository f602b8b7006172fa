#pragma once

// A web view inside a window's content area, and the delegate through which it reports what the
// page and the engine do. Created by Platform::create_webview().
//
// Threads: every call here, in both directions, is made on the main thread, except id() and the
// SchemeResponder handed to on_scheme_request(), which any thread may use (scheme.hpp).
//
// Ownership and lifetime:
// - The creator owns the PlatformWebView; the delegate must stay valid until the PlatformWebView
//   is destroyed and is never called after that.
// - The native view goes with its window. From then on the object is inert: frame() answers
//   nullopt, calls do nothing, the delegate hears nothing more and answers to its pending scheme
//   requests are dropped. Destroying the object removes the native view from its window and has
//   the same effect.
// - The object may outlive its window but not the Platform that made it.
//
// A page's window.close() is not a close request: only the user closes a window. Layers leave it
// unanswered, as browsers do for windows no script opened.
//
// Happenings are reported later, from the loop, never from inside a call the delegate made (a
// load_url() returns before the navigation is decided), and a delegate may destroy the object
// from inside any of its methods.
//
// Commit: a navigation commits once the engine has the new document's first bytes. For a URL of
// one of the web view's own schemes that is after the delegate answered the request for the main
// document; for any other URL it is on a later turn of the loop at the earliest.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys.hpp"
#include "platform/load_failure.hpp"
#include "platform/scheme.hpp"
#include "platform/types.hpp"

namespace cadenzo::platform {

// How to build a web view. A layer that cannot honour one of these options ignores it and lists
// it in Platform::unsupported_options(); creating the web view never fails because of one.
struct WebViewOptions {
  std::string url;  // empty or "about:blank": load nothing (and never commit)
  // Run in the main frame at document start, in order, before the page's own scripts.
  std::vector<std::string> init_scripts;
  std::vector<std::string> schemes;  // custom URL schemes this web view answers itself
  // Names the application's persistent website data store (cookies, storage, caches).
  std::string application_id;
  // The page (HTML) shown in place of a page that could not be loaded, for what went wrong
  // (load_failure.hpp). Called on the main thread. Without it the engine's own handling
  // stays.
  std::function<std::string(LoadFailure)> failed_load_page;
  std::optional<std::string> user_agent;
  std::optional<std::string> data_directory;
  bool incognito = false;
  // The page's own scripts do not run; init_scripts and evaluate_script() still do.
  bool javascript_disabled = false;
  bool drag_drop_enabled = false;
  bool accept_first_mouse = false;
  bool automation = false;  // open to WebDriver
  std::optional<Color> background_color;
};

// What becomes of a page's request for a new window (window.open(), a link or form with
// target=_blank). The contract has no call that makes a window for a page: a layer opens none.
enum class NewWindowAction {
  Ignore,    // nothing opens and the page stays; window.open() answers null
  LoadHere,  // the URL is loaded in this web view instead, as load_url() would
};

// A page's request for capture devices (getUserMedia(), getDisplayMedia()).
struct MediaRequest {
  bool camera = false;
  bool microphone = false;
  bool screen = false;
  // The URLs of the frames that may have asked, as the engine knows them and never as a page
  // says: the prompt names their origins. Empty when the layer cannot tell which frame asks.
  std::vector<std::string> frame_urls;
};

// The question put to the user for a MediaRequest: a modal dialog on the web view's window with
// the two buttons, Deny the default. Closing it in any other way, or its window going, denies.
struct MediaPrompt {
  std::string question;
  // Button labels. An underscore marks the access key where the system has them (GTK); a layer
  // whose system has none drops it.
  std::string deny;
  std::string allow;
};

// The mouse's back and forward buttons (X11's buttons 8 and 9, AppKit's buttonNumber 3 and 4).
enum class HistoryButton { Back, Forward };

// A press or release of a history button over the web view.
struct HistoryButtonEvent {
  HistoryButton button = HistoryButton::Back;
  bool pressed = true;  // false: released
  // Where the pointer is, in the web view, measured from its top-left corner as a page measures
  // (clientX, clientY at a zoom of 1).
  PointF position;
  // The other buttons held at the time, as the DOM's `buttons` counts them: 1 primary,
  // 2 secondary, 4 middle.
  int held_buttons = 0;
  // Control, Shift, Option and Super (the Command key on macOS) held at the time.
  Modifiers modifiers;
};

class PlatformWebViewDelegate {
 public:
  virtual ~PlatformWebViewDelegate() = default;

  // A request to one of the web view's schemes (`scheme` is one of WebViewOptions::schemes),
  // from the page or, for the main document, from a navigation. Answer it through `responder`,
  // now or later, from any thread.
  virtual void on_scheme_request(const std::string& scheme, SchemeRequest request,
                                 std::unique_ptr<SchemeResponder> responder) = 0;
  // A text the page posted to window.ipc.postMessage, with the URL of the frame that posted it.
  // Every frame, of any origin, has a window.ipc.postMessage that the page can neither replace
  // nor wrap (a read-only, non-configurable, frozen global). `frame_url` is the URL of the
  // posting frame as the engine knows it, read by the layer from the engine's frame object: never
  // a value the page passes or can forge, and never the top page's for a frame. The access check
  // of the shared code grants commands by it, so a layer that cannot tell the frame must not
  // report the message.
  virtual void on_script_message(const std::string& text, const std::string& frame_url) = 0;
  // Whether a navigation to `url` may go ahead in this web view (any frame).
  virtual bool on_navigation(const std::string& url) = 0;
  // The page asks for a new window showing `url` (empty when it gave none). Asked before any
  // window would be made, for every such request of any frame.
  virtual NewWindowAction on_new_window(const std::string& url) = 0;
  // The page reached a response for `url` that the view cannot show (its MIME type), or asks to
  // download it (<a download>, an attachment): whether the engine may save it in the user's
  // downloads folder, as it would by itself. When not, nothing is saved and the page stays. A
  // response allowed here may come back as the engine's download and be asked about again.
  virtual bool on_download(const std::string& url) = 0;
  // The page asks for capture devices: the prompt to put to the user, or nullopt to deny without
  // asking. The layer shows the prompt and answers the engine with the user's choice.
  virtual std::optional<MediaPrompt> on_media_request(const MediaRequest& request) = 0;
  // A history button was pressed or released over the web view. The layer gives the engine
  // neither: what the page gets and whether the history moves is the delegate's to do.
  virtual void on_history_button(const HistoryButtonEvent& event) = 0;
  // The engine's web content process died. The layer reloads nothing by itself.
  virtual void on_web_process_terminated() = 0;
  // A navigation of the main frame committed (see Commit above): the web view now shows a new
  // document, also after a reload, and nothing of the previous page's scripts remains. Scripts
  // held until the first commit have been handed to the new document by then, and the document
  // runs none of its own scripts before this report; a navigation within the same document
  // (a fragment, the history API) is not a commit.
  virtual void on_page_committed() = 0;
};

class PlatformWebView {
 public:
  // Main thread. Takes the native view out of its window if it is still there; its delegate
  // hears nothing more and answers to its pending scheme requests are dropped.
  virtual ~PlatformWebView() = default;

  // Any thread.
  virtual WebViewId id() const = 0;

  // Main thread. The web view's frame measured in its window's content area: points, origin at
  // the content area's bottom-left corner. A web view is not assumed to cover the whole area: a
  // menu bar above it takes its share of the height. nullopt once the view is gone.
  virtual std::optional<RectF> frame() const = 0;

  // Main thread. Runs `script` in the main frame and ignores its outcome. Before the first
  // navigation has committed the script is held, in order, and run once it commits; it is never
  // lost. Does nothing once the view is gone. A layer keeps the held scripts in a HeldScripts
  // (held_scripts.hpp).
  virtual void evaluate_script(const std::string& script) = 0;
  // Main thread. Starts a navigation; on_navigation() is asked from the loop afterwards.
  virtual void load_url(const std::string& url) = 0;
  // Main thread. Loads the current page again (a new commit).
  virtual void reload() = 0;
};

}  // namespace cadenzo::platform
