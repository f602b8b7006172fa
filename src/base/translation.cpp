#include "base/translation.hpp"

#include <atomic>

// gettext is part of the C library on Linux (glibc, musl). A system without it draws English;
// a macOS layer would answer from its bundle's string tables here.
#if defined(__linux__) && __has_include(<libintl.h>)
#include <libintl.h>
#define CADENZO_HAS_GETTEXT 1
#endif

namespace cadenzo {

namespace {
// The bound domain: null until a layer binds one, English meanwhile.
std::atomic<const char*> g_domain{nullptr};
}  // namespace

const char* tr(const char* english) {
#ifdef CADENZO_HAS_GETTEXT
  const char* domain = g_domain.load(std::memory_order_acquire);
  // The empty text names a catalog's header, never a translation.
  if (!domain || !english || !*english)
    return english;
  return dgettext(domain, english);
#else
  return english;
#endif
}

namespace translation {

void bind_catalogs(const char* domain, const std::string& locale_dir) {
#ifdef CADENZO_HAS_GETTEXT
  // Bound once for the process; the name outlives every lookup.
  static const std::string bound(domain);
  if (!bindtextdomain(bound.c_str(), locale_dir.c_str()))
    return;
  bind_textdomain_codeset(bound.c_str(), "UTF-8");
  g_domain.store(bound.c_str(), std::memory_order_release);
#else
  (void)domain;
  (void)locale_dir;
#endif
}

bool bound() {
  return g_domain.load(std::memory_order_acquire) != nullptr;
}

bool translates_all(std::span<const char* const> english) {
  for (const char* text : english)
    // Without a translation the catalogs answer the very text they were given.
    if (tr(text) == text)
      return false;
  return true;
}

void translate_together(std::span<const char*> texts) {
  if (!translates_all(texts))
    return;
  for (auto& text : texts)
    text = tr(text);
}

std::string substitute(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  const std::string placeholder = "{" + std::string(name) + "}";
  if (auto at = out.find(placeholder); at != std::string::npos)
    out.replace(at, placeholder.size(), value);
  return out;
}

}  // namespace translation
}  // namespace cadenzo
