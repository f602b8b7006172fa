#include "shell/page_policy.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/translation.hpp"
#include "base/url.hpp"

namespace cadenzo::shell {

namespace {

// How the prompt names the page at `url`: its origin, or the URL itself when it has no host.
std::string origin_named(const std::string& url) {
  if (url.empty())
    return tr("a page without an address");
  auto parsed = Url::parse(url);
  if (!parsed || parsed->host.empty())
    return url;
  std::string origin = parsed->scheme + "://" + parsed->host;
  if (parsed->port)
    origin += ":" + std::to_string(*parsed->port);
  return origin;
}

}  // namespace

std::optional<platform::MediaPrompt> media_prompt(const platform::MediaRequest& request) {
  std::vector<std::string> origins;
  for (const auto& url : request.frame_urls)
    if (auto origin = origin_named(url);
        std::find(origins.begin(), origins.end(), origin) == origins.end())
      origins.push_back(std::move(origin));
  if (origins.empty())
    return std::nullopt;
  // TRANSLATORS: a page asks for a device; {origin} names the page's address.
  const char* texts[] = {request.screen ? tr_noop("{origin} wants to use your screen.")
                         : request.camera && request.microphone
                             ? tr_noop("{origin} wants to use your camera and microphone.")
                         : request.camera ? tr_noop("{origin} wants to use your camera.")
                                          : tr_noop("{origin} wants to use your microphone."),
                         // TRANSLATORS: two of the addresses that may have asked for a device.
                         tr_noop("{first} or {second}"), tr_noop("_Deny"), tr_noop("_Allow")};
  translation::translate_together(texts);
  std::string who;
  for (const auto& origin : origins)
    who = who.empty() ? origin
                      : translation::substitute(translation::substitute(texts[1], "second", origin),
                                                "first", who);
  return platform::MediaPrompt{translation::substitute(texts[0], "origin", who), texts[2],
                               texts[3]};
}

std::string history_button_script(const platform::HistoryButtonEvent& event) {
  // The page gets the events a page gets on macOS, where these are the mouse's buttons 3 and 4,
  // and the history moves on the release unless the page cancels it, as in a browser.
  using platform::Modifier;
  const bool back = event.button == platform::HistoryButton::Back;
  const int dom_button = back ? 3 : 4;
  int buttons = event.held_buttons & 7;
  if (event.pressed)
    buttons |= back ? 8 : 16;
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  const auto& m = event.modifiers;
  const std::string x = std::to_string(static_cast<int>(event.position.x));
  const std::string y = std::to_string(static_cast<int>(event.position.y));
  std::string script = "(() => { const x = " + x + ", y = " + y +
                       ";"
                       " const target = document.elementFromPoint(x, y) || document.body || "
                       "document.documentElement;"
                       " if (!target) return;"
                       " const proceed = target.dispatchEvent(new MouseEvent('";
  script += event.pressed ? "mousedown" : "mouseup";
  script += "', { button: " + std::to_string(dom_button) + ", buttons: " + std::to_string(buttons) +
            ","
            " detail: 1, clientX: x, clientY: y, screenX: window.screenX + x, screenY: "
            "window.screenY + y,"
            " bubbles: true, cancelable: true, composed: true, view: window, ctrlKey: ";
  script += flag(m.has(Modifier::Control));
  script += ", metaKey: ";
  script += flag(m.has(Modifier::Super) || m.has(Modifier::Command));
  script += ", shiftKey: ";
  script += flag(m.has(Modifier::Shift));
  script += ", altKey: ";
  script += flag(m.has(Modifier::Option));
  script += " }));";
  script += " ";
  if (!event.pressed)
    script += back ? "if (proceed) history.back();" : "if (proceed) history.forward();";
  script += " })();";
  return script;
}

}  // namespace cadenzo::shell
