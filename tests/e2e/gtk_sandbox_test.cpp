// Web content in the engine's bubblewrap sandbox, looked at from outside through /proc; and the
// program on a machine where bwrap cannot make a sandbox, played by a mount namespace of the
// test's own in which /usr/bin/bwrap (the path the engine runs) is something else.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/http_server.hpp"
#include "support/process.hpp"

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLoadTimeout = 60s;
constexpr const char kLinePrefix[] = "web content runs without a sandbox: ";
constexpr const char kNoticePrefix[] = "about-notice ";

std::string mount_namespace(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec).string();
}

// Whether this test program may make a mount namespace and bind files in it (root, or
// CAP_SYS_ADMIN); tried in a child so that the test program keeps its own.
bool can_make_mount_namespaces() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                ? 0
                : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    home =
        fs::temp_directory_path() / ("cadenzo-sandbox-" + std::to_string(std::random_device()()));
    fs::create_directories(home);
    // Reports whether the page has the web extension's window.ipc, and which run it is.
    server.route("/", {200,
                       "text/html",
                       "<!doctype html><title>sandbox</title><script>fetch('/report?ipc=' + "
                       "(typeof window.ipc) + '&' + location.search.slice(1))</script>",
                       {}});
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // The test app with its standard error in its output, optionally in a mount namespace of its
  // own where `bwrap_stand_in` is bound over /usr/bin/bwrap.
  std::unique_ptr<Process> start(const std::optional<fs::path>& bwrap_stand_in = std::nullopt,
                                 std::map<std::string, std::string> extra = {}) {
    auto env = private_home_environment(home.string());
    env["CADENZO_TEST_SANDBOX"] = "1";
    env["CADENZO_TEST_ABOUT_NOTICE"] = "1";
    env.insert(extra.begin(), extra.end());
    std::string script = "exec \"$0\" \"$1\" 2>&1";
    const std::string url = server.url("/?run=" + std::to_string(++runs));
    std::vector<std::string> argv = {"/bin/sh", "-c", script, CADENZO_GTK_TEST_APP, url};
    if (bwrap_stand_in) {
      // unshare and sh end in exec: the process started is the app's.
      argv = {"/usr/bin/unshare",
              "--mount",
              "--propagation",
              "private",
              "/bin/sh",
              "-c",
              "mount --bind \"$2\" /usr/bin/bwrap && " + script,
              CADENZO_GTK_TEST_APP,
              url,
              bwrap_stand_in->string()};
    }
    return std::make_unique<Process>(argv, env);
  }
  // What the page of the latest run reported.
  std::string page_report() {
    return server.wait_for_prefix("/report?ipc=object&run=" + std::to_string(runs), kLoadTimeout);
  }

  fs::path write_script(const std::string& name, const std::string& text, fs::perms perms) {
    const fs::path path = home / name;
    std::ofstream(path) << text;
    fs::permissions(path, perms);
    return path;
  }

  // The lines of standard error about the sandbox.
  static std::vector<std::string> sandbox_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
      if (line.find("sandbox") != std::string::npos && !line.starts_with(kNoticePrefix))
        out.push_back(line);
    return out;
  }
  // What the About panel would tell the user ("none" when it says nothing of the sandbox).
  static std::string notice(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      if (line.starts_with(kNoticePrefix))
        return line.substr(std::string(kNoticePrefix).size());
    return "";
  }

  HttpServer server;
  fs::path home;
  int runs = 0;
};

// The web process runs in namespaces bwrap made: a mount namespace that is neither the test's nor
// the app's, where a file the user keeps in the home folder does not exist (the engine binds in
// only its own data folders); the page still has the web extension's window.ipc, and standard
// error says nothing of a sandbox.
TEST_F(Sandbox, WebProcessHasAMountNamespaceOfItsOwnWithoutTheUsersFiles) {
  const fs::path secret = home / "private-mix-notes.txt";
  std::ofstream(secret) << "client list";
  auto app = start();
  ASSERT_FALSE(page_report().empty())
      << ::testing::PrintToString(app->lines()) << ::testing::PrintToString(server.requests());
  const auto web_processes = descendants_named(app->pid(), "WebKitWebProces");
  ASSERT_FALSE(web_processes.empty());
  // The app itself is the control: it shares the test's namespace and sees the file.
  const pid_t app_pid = app->pid();
  ASSERT_EQ(mount_namespace(app_pid), mount_namespace(::getpid()));
  ASSERT_TRUE(fs::exists("/proc/" + std::to_string(app_pid) + "/root" + secret.string()));
  for (pid_t pid : web_processes) {
    const std::string root = "/proc/" + std::to_string(pid) + "/root";
    EXPECT_FALSE(mount_namespace(pid).empty());
    EXPECT_NE(mount_namespace(pid), mount_namespace(app_pid)) << pid;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(root + secret.string(), ec)) << pid;
    // The root it sees is a sandbox's, not an empty or unreadable one: the system is there.
    EXPECT_TRUE(fs::exists(root + "/usr/lib", ec)) << pid;
  }
  EXPECT_TRUE(sandbox_lines(app->lines()).empty()) << ::testing::PrintToString(app->lines());
  EXPECT_EQ(notice(app->lines()), "none");
}

// Where bwrap is missing or cannot make namespaces the engine would end the whole program; the
// app starts without the sandbox instead, says why once on standard error, and its web process
// shares its namespace. A build that requires the sandbox refuses to start with that line.
TEST_F(Sandbox, WhereBubblewrapCannotMakeOneTheAppSaysSoOnceOrRefusesToStart) {
  if (!can_make_mount_namespaces())
    GTEST_SKIP() << "this test program cannot make a mount namespace (needs root or "
                    "CAP_SYS_ADMIN) to put a stand-in over /usr/bin/bwrap";
  const std::string complaint =
      "bwrap: No permissions to create new namespace, likely because the kernel does not allow "
      "non-privileged user namespaces.";
  const fs::path failing = write_script(
      "failing-bwrap", "#!/bin/sh\necho '" + complaint + "' >&2\nexit 1\n", fs::perms::owner_all);
  // A plain file: bwrap as good as missing (the engine could not run it either).
  const fs::path not_a_program = write_script("not-a-program", "", fs::perms::owner_read);
  struct Case {
    fs::path stand_in;
    std::string why;
  };
  const Case cases[] = {
      {failing, "/usr/bin/bwrap cannot make a sandbox here: " + complaint},
      {not_a_program,
       "/usr/bin/bwrap cannot be run (install bubblewrap): Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stand_in.filename().string());
    {
      auto app = start(c.stand_in);
      EXPECT_FALSE(page_report().empty()) << ::testing::PrintToString(app->lines());
      const auto web_processes = descendants_named(app->pid(), "WebKitWebProces");
      ASSERT_FALSE(web_processes.empty());
      EXPECT_NE(mount_namespace(app->pid()), mount_namespace(::getpid()));
      for (pid_t pid : web_processes)
        EXPECT_EQ(mount_namespace(pid), mount_namespace(app->pid()));
      EXPECT_FALSE(app->wait_exit(200ms).has_value());
      EXPECT_EQ(sandbox_lines(app->lines()), std::vector<std::string>{kLinePrefix + c.why});
      // Told once more, where the user looks without a terminal.
      EXPECT_EQ(notice(app->lines()), "Web content runs without a sandbox: " + c.why + ".");
    }
    auto required = start(c.stand_in, {{"CADENZO_TEST_REQUIRE_SANDBOX", "1"}});
    EXPECT_EQ(required->wait_exit(kLoadTimeout), 101);
    EXPECT_EQ(required->lines(), std::vector<std::string>{kLinePrefix + c.why});
  }
}

// A bwrap that never finishes would hold start-up, and the engine after it, without end. The
// probe is given up after its few seconds: the page loads without the sandbox, with the reason;
// and a quit request by signal ends the app with 0 at any point, also while start-up waits for
// the probe.
TEST_F(Sandbox, ABubblewrapThatHangsIsGivenUpAndSignalsStillEndStartUpWithZero) {
  if (!can_make_mount_namespaces())
    GTEST_SKIP() << "this test program cannot make a mount namespace (needs root or "
                    "CAP_SYS_ADMIN) to put a stand-in over /usr/bin/bwrap";
  const fs::path hanging =
      write_script("hanging-bwrap", "#!/bin/sh\nexec sleep 600\n", fs::perms::owner_all);
  {
    auto app = start(hanging);
    EXPECT_FALSE(page_report().empty()) << ::testing::PrintToString(app->lines());
    const std::string why = "/usr/bin/bwrap did not finish within 5 s";
    EXPECT_EQ(sandbox_lines(app->lines()), std::vector<std::string>{kLinePrefix + why});
    EXPECT_EQ(notice(app->lines()), "Web content runs without a sandbox: " + why + ".");
    // The stand-in was ended with the probe.
    EXPECT_TRUE(descendants_named(app->pid(), "sleep").empty());
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait_exit(kLoadTimeout), 0) << ::testing::PrintToString(app->lines());
  }
  // Early in start-up, and while it waits for the probe.
  for (auto delay : {800ms, 2000ms, 3500ms}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms");
    auto app = start(hanging);
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
    EXPECT_EQ(app->wait_exit(kLoadTimeout), 0) << ::testing::PrintToString(app->lines());
    EXPECT_TRUE(descendants_named(app->pid(), "sleep").empty());
  }
}

}  // namespace
}  // namespace cadenzo::testing
