#include "shell/failed_load_page.hpp"

#include "base/translation.hpp"

namespace cadenzo::shell {

namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view failed_load_sentence(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::Offline:
      // TRANSLATORS: the one sentence of the page shown where the service's page cannot be
      // loaded, under the service's name.
      return tr_noop("Your computer is not connected to the internet.");
    case LoadFailure::HostNotFound:
      return tr_noop("The service's address could not be found.");
    case LoadFailure::CannotConnect:
      return tr_noop("The service could not be reached.");
    case LoadFailure::CertificateError:
      return tr_noop(
          "The service's identity could not be verified, so the connection was not made.");
    case LoadFailure::Other:
      break;
  }
  return tr_noop("The service could not be loaded.");
}

std::string failed_load_page(std::string_view service_name, LoadFailure failure) {
  const std::string name = escape_html(service_name);
  // TRANSLATORS: the button that loads the page again.
  const char* texts[] = {failed_load_sentence(failure).data(), tr_noop("Retry")};
  // The sentence and the button in the user's language together, or both in English.
  translation::translate_together(texts);
  // Retry reloads the page the window was loading: this page stands under that page's URL.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + name +
         "</title><style>"
         "html{height:100%;font-family:system-ui,sans-serif;color:#222;background:#f6f6f8}"
         "body{height:100%;margin:0;display:flex;align-items:center;justify-content:center}"
         "main{max-width:28em;padding:2em;text-align:center}"
         "h1{font-size:1.4em;margin:0 0 .6em}p{margin:0 0 1.4em;line-height:1.4}"
         "button{font:inherit;padding:.45em 1.6em;border-radius:6px;border:1px solid #888;"
         "background:#fff;cursor:pointer}"
         "@media (prefers-color-scheme:dark){html{color:#eee;background:#1e1e22}"
         "button{color:#eee;background:#333;border-color:#666}}"
         "</style></head><body><main><h1>" +
         name + "</h1><p id=\"reason\">" + escape_html(texts[0]) +
         "</p><button id=\"retry\" type=\"button\" autofocus "
         "onclick=\"location.reload()\">" +
         escape_html(texts[1]) + "</button></main></body></html>";
}

}  // namespace cadenzo::shell
