#pragma once

// The user's language for what the application itself draws: default menu labels, the page that
// stands in for a failed load, prompts and dialog titles. Texts are written in English in the
// code, marked with tr() (translated where it stands) or tr_noop() (a table entry translated
// later), and translated through the catalogs of one text domain: gettext's message catalogs,
// the desktop's convention on Linux, chosen by LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The
// build extracts the marked texts into the domain's template (po/) and compiles each language's
// catalog.
//
// Until a platform layer names where its catalogs are (bind_catalogs), every text stays English:
// the headless layer and the tests that run on it never depend on the machine's language. A
// language without a catalog, or a catalog that cannot be read, is English as well, never an
// error.
//
// What pages read back (menu item texts, error texts) is never translated: only what is drawn.
//
// Threads: bind once, on the main thread before the first text is drawn; translate from any
// thread.

#include <span>
#include <string>
#include <string_view>

namespace cadenzo {

// Marks `english` for the catalogs and answers it unchanged: for tables whose entries are
// translated where they are drawn.
constexpr const char* tr_noop(const char* english) {
  return english;
}

// `english` in the user's language; `english` itself (the same pointer) when the catalogs have
// no translation for it. The answer lives as long as the process.
const char* tr(const char* english);

namespace translation {

// Reads the catalogs of `domain` from `locale_dir` (its <language>/LC_MESSAGES/<domain>.mo
// files), in the language the process locale and LANGUAGE name; the locale itself is the
// platform layer's to set up (GTK does it when it starts).
void bind_catalogs(const char* domain, const std::string& locale_dir);

// Whether a layer has bound the catalogs: until then every text is English.
bool bound();

// Whether the user's catalog translates every one of `english`. A set of texts drawn together
// (the labels of one menu) is translated only when this holds, and is English otherwise: never
// part one language and part another.
bool translates_all(std::span<const char* const> english);

// Replaces each of `texts` (English, as marked) by its translation when translates_all() holds
// for them, and leaves them all English otherwise.
void translate_together(std::span<const char*> texts);

// `text` with "{name}" replaced by `value` (the first occurrence): placeholders that a translator
// may move, and that a wrong translation cannot turn into a format-string fault.
std::string substitute(std::string_view text, std::string_view name, std::string_view value);

}  // namespace translation
}  // namespace cadenzo
