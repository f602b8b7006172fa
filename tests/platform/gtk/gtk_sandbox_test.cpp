#include "platform/gtk/gtk_sandbox.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace cadenzo::platform::gtk {
namespace {

using namespace std::chrono_literals;

SandboxFacts facts(bool disabled, bool proxy, bool started, bool succeeded, std::string error,
                   std::optional<std::chrono::milliseconds> timed_out = std::nullopt) {
  SandboxFacts out;
  out.disabled_by_environment = disabled;
  out.dbus_proxy_found = proxy;
  out.bubblewrap_started = started;
  out.bubblewrap_succeeded = succeeded;
  out.bubblewrap_error = std::move(error);
  out.bubblewrap_timed_out = timed_out;
  return out;
}

// The sandbox is used only when bwrap made one in time and the D-Bus proxy the engine also starts
// through bwrap is there; otherwise the reason names the program and carries the first line of
// its complaint.
TEST(Sandbox, UsableOnlyWhenBubblewrapWorkedAndTheProxyIsThere) {
  struct Case {
    SandboxFacts facts;
    const char* why;  // null: usable
  };
  const Case cases[] = {
      {facts(false, true, true, true, ""), nullptr},
      {facts(false, true, true, true, "bwrap: some warning\n"), nullptr},  // it still worked
      {facts(true, true, true, true, ""), "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 is set"},
      {facts(false, true, false, false,
             "Failed to execute child process \u201c/usr/bin/bwrap\u201d (No such file or "
             "directory)"),
       "/usr/bin/bwrap cannot be run (install bubblewrap): Failed to execute child process "
       "\u201c/usr/bin/bwrap\u201d (No such file or directory)"},
      {facts(false, true, true, false,
             "\nbwrap: No permissions to create new namespace, likely because the kernel does not "
             "allow non-privileged user namespaces.\nsecond line\n"),
       "/usr/bin/bwrap cannot make a sandbox here: bwrap: No permissions to create new "
       "namespace, likely because the kernel does not allow non-privileged user namespaces."},
      {facts(false, true, true, false, ""), "/usr/bin/bwrap cannot make a sandbox here"},
      {facts(false, false, true, true, ""),
       "/usr/bin/xdg-dbus-proxy is missing (install xdg-dbus-proxy)"},
      {facts(false, true, true, false, "", 5000ms), "/usr/bin/bwrap did not finish within 5 s"},
      {facts(false, true, true, false, "", 250ms), "/usr/bin/bwrap did not finish within 250 ms"},
  };
  for (const auto& c : cases) {
    const auto why = sandbox_unavailable(c.facts);
    if (c.why)
      EXPECT_EQ(why, std::string(c.why)) << c.facts.bubblewrap_error;
    else
      EXPECT_EQ(why, std::nullopt) << c.facts.bubblewrap_error;
  }
  EXPECT_EQ(sandbox_unavailable_line("/usr/bin/bwrap cannot make a sandbox here"),
            "web content runs without a sandbox: /usr/bin/bwrap cannot make a sandbox here");
}

// The probe runs a stand-in for bwrap here. One that hangs, also one that ignores SIGTERM, is
// given up at the limit and ended: start-up goes on, with the reason.
TEST(Sandbox, AProbeThatDoesNotFinishIsGivenUpAtItsLimit) {
  if (::access("/usr/bin/xdg-dbus-proxy", X_OK) != 0)
    GTEST_SKIP() << "xdg-dbus-proxy is not installed; the reason would name it first";
  struct Case {
    std::vector<std::string> command;
    const char* why;  // null: usable
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, nullptr},
      {{"/bin/sh", "-c", "echo 'bwrap: no room' >&2; exit 1"},
       "/usr/bin/bwrap cannot make a sandbox here: bwrap: no room"},
      {{"/bin/sh", "-c", "exec sleep 600"}, "/usr/bin/bwrap did not finish within 300 ms"},
      {{"/bin/sh", "-c", "trap '' TERM; sleep 600; sleep 600"},
       "/usr/bin/bwrap did not finish within 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.back());
    SandboxProbe probe(300ms, c.command);
    ASSERT_TRUE(probe.wait());
    if (c.why)
      EXPECT_EQ(probe.unavailable(), std::string(c.why));
    else
      EXPECT_EQ(probe.unavailable(), std::nullopt);
  }
}

// A quit request during the wait stops it at once, without an answer; the probe can be waited
// for again, and is still given up at its limit.
TEST(Sandbox, AWaitStopsWhenItsInterruptBecomesReadable) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  SandboxProbe probe(1500ms, {"/bin/sh", "-c", "exec sleep 600"});
  std::thread request([&] {
    std::this_thread::sleep_for(100ms);
    (void)!::write(pipe_fds[1], "q", 1);
  });
  EXPECT_FALSE(probe.wait(pipe_fds[0]));
  request.join();
  EXPECT_FALSE(probe.wait(pipe_fds[0]));  // still readable
  ASSERT_TRUE(probe.wait());
  ASSERT_TRUE(probe.unavailable());
  EXPECT_TRUE(probe.unavailable()->starts_with("/usr/bin/bwrap did not finish within"))
      << *probe.unavailable();
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(Sandbox, TheNoticeSaysWhyInOneSentence) {
  EXPECT_EQ(sandbox_notice("/usr/bin/bwrap did not finish within 5 s"),
            "Web content runs without a sandbox: /usr/bin/bwrap did not finish within 5 s.");
  EXPECT_EQ(sandbox_notice(std::nullopt),
            "Web content runs without a sandbox: this build does not use one.");
}

}  // namespace
}  // namespace cadenzo::platform::gtk
