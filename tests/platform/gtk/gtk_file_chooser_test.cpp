#include "platform/gtk/gtk_file_chooser.hpp"

#include <gtest/gtest.h>

namespace cadenzo::platform::gtk {
namespace {

// Whether `filter` lets a file of that name and MIME type through.
bool passes(GtkFileFilter* filter, const char* name, const char* mime_type) {
  GtkFileFilterInfo info{};
  info.contains =
      static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
  info.display_name = name;
  info.mime_type = mime_type;
  return gtk_file_filter_filter(filter, &info);
}

TEST(GtkFileChooser, AcceptListsBecomeOneFilterOfMimeTypesAndExtensionsInAnyCase) {
  const gchar* audio[] = {"audio/*", nullptr};
  GtkFileFilter* filter = g_object_ref_sink(accept_filter(audio, "audio/*, .WAV ,.aif[f]"));
  struct Case {
    const char* name;
    const char* mime_type;
    bool passes;
  } cases[] = {
      {"song.mp3", "audio/mpeg", true},           // by MIME type, wildcard
      {"Take 1.wav", "application/x-odd", true},  // by extension, other case
      {"mix.aif[f]", "text/plain", true},         // glob characters are literal
      {"mix.aiff", "text/plain", false},
      {"notes.txt", "text/plain", false},
      {"wav", "text/plain", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(passes(filter, c.name, c.mime_type), c.passes) << c.name;
  g_object_unref(filter);

  // No MIME type and no extension: no filter at all, every file is offered.
  EXPECT_EQ(accept_filter(nullptr, " , image"), nullptr);
}

}  // namespace
}  // namespace cadenzo::platform::gtk
