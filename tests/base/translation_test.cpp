// The translation seam over gettext, on a catalog of the tests' own (data/translation/es.po,
// compiled at build time): English until a layer binds the catalogs, the user's language after,
// and a set of texts drawn together translated whole or not at all.

#include "base/translation.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace cadenzo {
namespace {

// The process's messages in the language LANGUAGE names: C.UTF-8 is built into the C library,
// and unlike "C" it lets LANGUAGE choose.
class Translation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { speak("es"); }
  // gettext keeps the translations it found until the locale changes: a process whose
  // LANGUAGE changes sets its locale again, by way of another.
  static void speak(const char* languages) {
    ::setenv("LANGUAGE", languages, 1);
    std::setlocale(LC_ALL, "C");
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
  static void TearDownTestSuite() {
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
  static void bind() {
    translation::bind_catalogs("cadenzo-test", CADENZO_TEST_LOCALE_DIR);
    ASSERT_TRUE(translation::bound());
  }
};

// Runs first (tests run in the order written): nothing is bound yet.
TEST_F(Translation, EverythingIsEnglishUntilALayerBindsTheCatalogs) {
  ASSERT_FALSE(translation::bound());
  const char* copy = "Copy";
  EXPECT_EQ(tr(copy), copy);
  const char* texts[] = {"Copy", "Paste"};
  EXPECT_FALSE(translation::translates_all(texts));
}

TEST_F(Translation, BoundCatalogsTranslateWhatTheyHaveAndLeaveTheRestEnglish) {
  bind();
  const struct {
    const char* english;
    const char* expected;  // null: the very text given
  } cases[] = {
      {"Copy", "Copiar"}, {"Paste", "Pegar"}, {"Cut", nullptr},  // untranslated
      {"Undo", nullptr},  // fuzzy: not in the compiled catalog
      {"Redo", nullptr},  // not in the catalog at all
      {"", nullptr},      // the catalog's header is no translation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    const char* answer = tr(c.english);
    if (c.expected)
      EXPECT_STREQ(answer, c.expected);
    else
      EXPECT_EQ(answer, c.english);
  }
}

TEST_F(Translation, TextsDrawnTogetherAreTranslatedWholeOrNotAtAll) {
  bind();
  const char* complete[] = {"Copy", "Paste"};
  EXPECT_TRUE(translation::translates_all(complete));
  translation::translate_together(complete);
  EXPECT_STREQ(complete[0], "Copiar");
  EXPECT_STREQ(complete[1], "Pegar");

  // One text short: all of them stay English, never "Copiar" beside "Cut".
  for (const char* missing : {"Cut", "Undo", "Redo"}) {
    SCOPED_TRACE(missing);
    const char* partial[] = {"Copy", missing, "Paste"};
    EXPECT_FALSE(translation::translates_all(partial));
    translation::translate_together(partial);
    EXPECT_STREQ(partial[0], "Copy");
    EXPECT_STREQ(partial[1], missing);
    EXPECT_STREQ(partial[2], "Paste");
  }
}

TEST_F(Translation, ALanguageWithoutACatalogIsEnglish) {
  bind();
  speak("de");
  const char* texts[] = {"Copy", "Paste"};
  EXPECT_FALSE(translation::translates_all(texts));
  EXPECT_STREQ(tr("Copy"), "Copy");
  // A list of languages: the first with a catalog.
  speak("de:es");
  EXPECT_STREQ(tr("Copy"), "Copiar");
  speak("es");
}

TEST(Substitute, FillsThePlaceholderWhereTheTranslationPutsIt) {
  const struct {
    const char* text;
    const char* value;
    const char* expected;
  } cases[] = {
      {"Quit {name}", "Cadenzo", "Quit Cadenzo"},
      {"Salir de {name}", "Cadenzo", "Salir de Cadenzo"},
      {"{name} beenden", "Cadenzo", "Cadenzo beenden"},
      {"Quit", "Cadenzo", "Quit"},                           // no placeholder: as written
      {"Quit {other}", "Cadenzo", "Quit {other}"},           // another placeholder is left alone
      {"{name} and {name}", "{name}", "{name} and {name}"},  // the value is not read again
  };
  for (const auto& c : cases)
    EXPECT_EQ(translation::substitute(c.text, "name", c.value), c.expected) << c.text;
}

}  // namespace
}  // namespace cadenzo
