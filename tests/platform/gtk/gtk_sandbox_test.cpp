#include "platform/gtk/gtk_sandbox.hpp"

#include <gtest/gtest.h>

namespace cadenzo::platform::gtk {
namespace {

// The sandbox is used only when bwrap made one and the D-Bus proxy the engine also starts through
// bwrap is there; otherwise the reason names the program and carries the first line of its
// complaint.
TEST(Sandbox, UsableOnlyWhenBubblewrapWorkedAndTheProxyIsThere) {
  struct Case {
    SandboxFacts facts;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {{false, true, true, true, ""}, std::nullopt},
      {{false, true, true, true, "bwrap: some warning\n"}, std::nullopt},  // it still worked
      {{true, true, true, true, ""}, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 is set"},
      {{false, true, false, false,
        "Failed to execute child process \u201c/usr/bin/bwrap\u201d (No such file or directory)"},
       "/usr/bin/bwrap cannot be run (install bubblewrap): Failed to execute child process "
       "\u201c/usr/bin/bwrap\u201d (No such file or directory)"},
      {{false, true, true, false,
        "\nbwrap: No permissions to create new namespace, likely because the kernel does not "
        "allow non-privileged user namespaces.\nsecond line\n"},
       "/usr/bin/bwrap cannot make a sandbox here: bwrap: No permissions to create new "
       "namespace, likely because the kernel does not allow non-privileged user namespaces."},
      {{false, true, true, false, ""}, "/usr/bin/bwrap cannot make a sandbox here"},
      {{false, false, true, true, ""},
       "/usr/bin/xdg-dbus-proxy is missing (install xdg-dbus-proxy)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sandbox_unavailable(c.facts), c.why) << c.facts.bubblewrap_error;
  EXPECT_EQ(sandbox_unavailable_line("/usr/bin/bwrap cannot make a sandbox here"),
            "web content runs without a sandbox: /usr/bin/bwrap cannot make a sandbox here");
}

}  // namespace
}  // namespace cadenzo::platform::gtk
