// Desktop integration on GTK under a private Xvfb: the page that stands in for a failed load, one
// instance per session over the session bus, and the program unpacked from the Debian package.
//
// The SingleInstance and DebPackage tests are run under dbus-run-session (a private session
// bus); the DebPackage test expects the package unpacked at CADENZO_DEB_ROOT by the
// desktop.deb_unpack test before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include <signal.h>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/x11.hpp"

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr auto kLoadTimeout = 60s;
constexpr const char* kAppId = "com.cadenzo.app.desktop";
constexpr const char* kRefusal = "Command plugin:app|version not allowed by ACL";

// A page's invoke of a core command, answered as ["resolved", value] or ["rejected", error].
constexpr const char* kInvokeScript = R"(
  const done = arguments[arguments.length - 1];
  window.__ORRIN_INTERNALS__.invoke('plugin:app|version').then(
      (v) => done(['resolved', v]), (e) => done(['rejected', e]));)";

HttpResponse page(const std::string& title, const std::string& body) {
  return {200,
          "text/html",
          "<!doctype html><html><head><title>" + title + "</title></head><body>" + body +
              "</body></html>",
          {}};
}

fs::path scratch_home() {
  std::random_device random;
  auto home = fs::temp_directory_path() / ("cadenzo-desktop-" + std::to_string(random()));
  fs::create_directories(home);
  return home;
}

// A WebDriver session on a program of ours, through WebKitWebDriver: the way into pages that
// cannot report to a test server themselves.
class WebDriverSession {
 public:
  WebDriverSession(const std::string& binary, const std::vector<std::string>& args,
                   std::map<std::string, std::string> env) {
    env["ORRIN_WEBVIEW_AUTOMATION"] = "true";
    m_port = free_port();
    m_driver = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(m_port)},
        env);
    ClientResponse status;
    for (int i = 0; i < 100 && status.status != 200; ++i) {
      std::this_thread::sleep_for(100ms);
      status = http_request(m_port, "GET", "/status");
    }
    if (status.status != 200) {
      m_error = "WebKitWebDriver did not start";
      return;
    }
    json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
    auto created = http_request(m_port, "POST", "/session", capabilities.dump());
    if (created.status != 200) {
      m_error = "no session: " + created.body;
      return;
    }
    m_base = "/session/" + json::parse(created.body)["value"]["sessionId"].get<std::string>();
  }
  ~WebDriverSession() {
    if (!m_base.empty())
      http_request(m_port, "DELETE", m_base);
  }

  const std::string& error() const { return m_error; }
  pid_t driver_pid() const { return m_driver->pid(); }

  // The script's value, or null when the call failed.
  json execute(const std::string& script, bool async = false) {
    auto answer =
        http_request(m_port, "POST", m_base + (async ? "/execute/async" : "/execute/sync"),
                     json{{"script", script}, {"args", json::array()}}.dump());
    if (answer.status != 200)
      return nullptr;
    return json::parse(answer.body)["value"];
  }
  // Runs `script` until it answers something other than null.
  json poll(const std::string& script, std::chrono::milliseconds timeout) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      if (auto value = execute(script); !value.is_null())
        return value;
    }
    return nullptr;
  }
  bool navigate(const std::string& url) {
    return http_request(m_port, "POST", m_base + "/url", json{{"url", url}}.dump()).status == 200;
  }

 private:
  int m_port = 0;
  std::unique_ptr<Process> m_driver;
  std::string m_base;
  std::string m_error;
};

// What the failed-load page shows, once it shows: [title, sentence, origin, button].
constexpr const char* kFailedLoadProbe = R"(
  const retry = document.getElementById('retry');
  if (!retry) return null;
  return [document.title, document.getElementById('reason').textContent, location.origin,
          retry.textContent];)";

// ---- The page that stands in for a failed load ----------------------------------------------

TEST(FailedLoad, ClosedPortShowsARefusedPageThatReloadsOnReconnectAndOnRetry) {
  const auto home = scratch_home();
  const int port = free_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  WebDriverSession session(CADENZO_GTK_TEST_APP, {url}, private_home_environment(home.string()));
  ASSERT_EQ(session.error(), "");
  const json failed_page = json::array({"Cadenzo", "The service could not be reached.",
                                        "http://127.0.0.1:" + std::to_string(port), "Retry"});

  EXPECT_EQ(session.poll(kFailedLoadProbe, kLoadTimeout), failed_page);
  // The page has the failing page's remote origin: every command is refused.
  EXPECT_EQ(session.execute(kInvokeScript, true), json::array({"rejected", kRefusal}));
  auto apps = children_named(session.driver_pid(), "cadenzo_gtk_tes");
  ASSERT_EQ(apps.size(), 1u);
  const pid_t app = apps.front();

  const HttpResponse service =
      page("Service", "<script>fetch('/report?loaded=' + document.title)</script>");
  auto loads = [](HttpServer& server) {
    const auto requests = server.requests();
    return std::count(requests.begin(), requests.end(), "/");
  };
  {
    auto server = std::make_unique<HttpServer>(port);
    ASSERT_EQ(server->port(), port);
    server->route("/", service);
    // A change that leaves the network up is no reconnect.
    ::kill(app, SIGWINCH);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(loads(*server), 0);
    // The network comes back: the page is loaded again, once.
    ::kill(app, SIGUSR2);
    EXPECT_EQ(server->wait_for_prefix("/report?loaded=", kLoadTimeout), "/report?loaded=Service");
    ::kill(app, SIGUSR2);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(loads(*server), 1);
  }

  // The server is gone again; Retry loads the page once it is back.
  session.navigate(url);
  EXPECT_EQ(session.poll(kFailedLoadProbe, kLoadTimeout), failed_page);
  HttpServer server(port);
  server.route("/", service);
  session.execute("document.getElementById('retry').click(); return true;");
  EXPECT_EQ(server.wait_for_prefix("/report?loaded=", kLoadTimeout), "/report?loaded=Service");
  EXPECT_EQ(session.poll("return document.readyState === 'complete' ? document.title : null", 10s),
            "Service");
  std::error_code ec;
  fs::remove_all(home, ec);
}

// ---- The user's language --------------------------------------------------------------------

// The texts the app draws itself that these tests read, in English and as the Spanish catalog
// has them, in the order they are drawn.
enum class Place { Title, AppEntry, EditEntry, FailedLoad };
struct Drawn {
  Place place;
  const char* english;
  const char* spanish;
};
constexpr Drawn kDrawn[] = {
    {Place::Title, "Cadenzo", "Cadenzo"},
    {Place::Title, "File", "Archivo"},
    {Place::Title, "Edit", "Editar"},
    {Place::Title, "View", "Ver"},
    {Place::Title, "Window", "Ventana"},
    {Place::Title, "Help", "Ayuda"},
    {Place::AppEntry, "About Cadenzo", "Acerca de Cadenzo"},
    {Place::AppEntry, "-", "-"},
    {Place::AppEntry, "Hide Cadenzo", "Ocultar Cadenzo"},
    {Place::AppEntry, "-", "-"},
    {Place::AppEntry, "Quit Cadenzo", "Salir de Cadenzo"},
    {Place::EditEntry, "Undo", "Deshacer"},
    {Place::EditEntry, "Redo", "Rehacer"},
    {Place::EditEntry, "-", "-"},
    {Place::EditEntry, "Cut", "Cortar"},
    {Place::EditEntry, "Copy", "Copiar"},
    {Place::EditEntry, "Paste", "Pegar"},
    {Place::EditEntry, "Select All", "Seleccionar todo"},
    // A closed port: the connection is refused.
    {Place::FailedLoad, "The service could not be reached.",
     "No se pudo conectar con el servicio."},
    {Place::FailedLoad, "Retry", "Reintentar"},
};

json texts(Place place, bool spanish) {
  json out = json::array();
  for (const auto& text : kDrawn)
    if (text.place == place)
      out.push_back(spanish ? text.spanish : text.english);
  return out;
}

// Run in a local page: the menu bar as drawn; the default menu as a page reads it back (the
// titles, and the Edit menu's entries, "-" for a separator); the bar again once a page installed
// a default menu of its own; and a page's own menu whose texts are default labels elsewhere.
constexpr const char* kMenusScript = R"(
  const done = arguments[arguments.length - 1];
  const internals = window.__ORRIN_INTERNALS__;
  const menu = (command, args) => internals.invoke('plugin:menu|' + command, args);
  const quiet = '__CHANNEL__:' + internals.transformCallback(() => {});
  const readBack = async (rid, kind) => {
    const out = [];
    for (const [child, , childKind] of await menu('items', { rid, kind }))
      out.push((await menu('text', { rid: child, kind: childKind })) || '-');
    return out;
  };
  (async () => {
    const drawn = await internals.invoke('plugin:test|menu_bar_entries');
    const previous = await menu('set_as_app_menu', { rid: (await menu('create_default'))[0] });
    const children = await menu('items', { rid: previous[0], kind: 'Menu' });
    const titles = [];
    for (const [rid, , kind] of children) titles.push(await menu('text', { rid, kind }));
    const edit = await readBack(children[2][0], 'Submenu');
    const redrawn = await internals.invoke('plugin:test|menu_bar_entries');
    const item = await menu('new', { kind: 'MenuItem', options: { text: 'Copy' }, handler: quiet });
    const own = await menu('new', { kind: 'Predefined', handler: quiet,
                                    options: { item: 'Paste', text: 'Paste' } });
    const submenu = await menu('new', { kind: 'Submenu', handler: quiet, options: {
        text: 'Edit', items: [[item[0], 'MenuItem'], [own[0], 'Predefined']] } });
    const page = await menu('new', { kind: 'Menu', handler: quiet,
                                     options: { items: [[submenu[0], 'Submenu']] } });
    await menu('set_as_app_menu', { rid: page[0] });
    const pageDrawn = await internals.invoke('plugin:test|menu_bar_entries');
    done({ drawn, titles, edit, redrawn, pageDrawn });
  })().catch((e) => done({ error: String(e) }));)";

struct LanguageCase {
  const char* name;
  std::map<std::string, std::string> environment;
  bool spanish;  // whether the app draws its texts in Spanish
};

class Language : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Language, TheAppDrawsItsTextsInTheUsersLanguageAndPagesReadEnglish) {
  const auto home = scratch_home();
  auto env = private_home_environment(home.string());
  for (const auto& [key, value] : GetParam().environment)
    env[key] = value;
  const bool spanish = GetParam().spanish;
  WebDriverSession session(CADENZO_GTK_TEST_APP, {"orrin://localhost/index.html"}, env);
  ASSERT_EQ(session.error(), "");
  ASSERT_FALSE(
      session.poll("return document.readyState === 'complete' || null", kLoadTimeout).is_null());

  const json menus = session.execute(kMenusScript, true);
  ASSERT_TRUE(menus.is_object() && !menus.contains("error")) << menus.dump();
  // The bar as drawn: every title, the application's and the Edit menu's entries.
  const json titles = texts(Place::Title, spanish);
  ASSERT_EQ(menus["drawn"].size(), titles.size()) << menus["drawn"].dump();
  for (std::size_t i = 0; i < titles.size(); ++i)
    EXPECT_EQ(menus["drawn"][i]["title"], titles[i]);
  EXPECT_EQ(menus["drawn"][0]["entries"], texts(Place::AppEntry, spanish));
  EXPECT_EQ(menus["drawn"][2]["entries"], texts(Place::EditEntry, spanish));
  // A default menu that a page installs is drawn the same way.
  EXPECT_EQ(menus["redrawn"], menus["drawn"]);
  // What a page reads back is English, whatever the language.
  EXPECT_EQ(menus["titles"], texts(Place::Title, false));
  EXPECT_EQ(menus["edit"], texts(Place::EditEntry, false));
  // A page's own texts are drawn as given, even where they are default labels.
  EXPECT_EQ(menus["pageDrawn"], json::parse(R"([
    {"title": "Edit", "enabled": true, "entries": ["Copy", "Paste"]}])"));

  // The page that stands in for a failed load: its sentence and its button.
  const int port = free_port();
  ASSERT_TRUE(session.navigate("http://127.0.0.1:" + std::to_string(port) + "/"));
  const json failed = session.poll(kFailedLoadProbe, kLoadTimeout);
  ASSERT_TRUE(failed.is_array()) << failed.dump();
  const json expected = texts(Place::FailedLoad, spanish);
  EXPECT_EQ(failed[1], expected[0]);
  EXPECT_EQ(failed[3], expected[1]);
  std::error_code ec;
  fs::remove_all(home, ec);
}

// Spanish wherever the user's messages are Spanish: LANG, LC_MESSAGES over LANG, LANGUAGE's
// list; English, whole, for the C locale and for a language without a catalog (German).
INSTANTIATE_TEST_SUITE_P(
    Locales, Language,
    ::testing::Values(
        LanguageCase{"Spanish", {{"LANG", "es_ES.UTF-8"}}, true},
        LanguageCase{
            "SpanishMessages", {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}}, true},
        LanguageCase{"GermanThenSpanish", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:es"}}, true},
        LanguageCase{"C", {{"LANG", "C"}}, false},
        LanguageCase{"German", {{"LANG", "de_DE.UTF-8"}}, false}),
    [](const ::testing::TestParamInfo<LanguageCase>& param) { return param.param.name; });

// ---- One instance per session ---------------------------------------------------------------

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    home = scratch_home();
    server.route("/", page("E2E", "<script>fetch('/report?loaded=1')</script>"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  std::unique_ptr<Process> launch(std::vector<std::string> extra = {},
                                  std::map<std::string, std::string> env_extra = {}) {
    auto env = private_home_environment(home.string());
    env["CADENZO_TEST_SINGLE_INSTANCE"] = "1";
    for (auto& [key, value] : env_extra)
      env[key] = value;
    std::vector<std::string> argv{CADENZO_GTK_TEST_APP, server.url("/")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(argv, env);
  }

  fs::path home;
  HttpServer server;
};

TEST_F(SingleInstance, SecondLaunchReopensTheFirstAndHandsOverItsUrls) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  auto first = launch();
  ASSERT_NE(first->wait_for_line("ready", kLoadTimeout), "");
  ASSERT_TRUE(server.wait_for_count("/report?loaded=", 1, kLoadTimeout));
  // Launchers match the window to the desktop entry by its class.
  EXPECT_EQ(window_class(first->pid()), std::string(kAppId) + "," + kAppId);

  auto second = launch();
  EXPECT_EQ(second->wait_exit(20s), 0);
  EXPECT_EQ(first->wait_for_line("reopen", 10s), "reopen visible=true");
  EXPECT_TRUE(second->lines().empty()) << second->lines().front();

  auto third = launch({"", "https://mixes.example/a?b=1", "cadenzo-test:project/7"});
  EXPECT_EQ(third->wait_exit(20s), 0);
  EXPECT_EQ(first->wait_for_line("opened", 10s),
            "opened https://mixes.example/a?b=1 cadenzo-test:project/7");

  // Still the one window, which loaded its page once, still running.
  EXPECT_FALSE(first->wait_exit(100ms).has_value());
  const auto requests = server.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/"), 1)
      << ::testing::PrintToString(requests);
}

TEST_F(SingleInstance, WithoutASessionBusEveryLaunchRuns) {
  const std::map<std::string, std::string> no_bus = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}};
  auto first = launch({}, no_bus);
  auto second = launch({}, no_bus);
  EXPECT_NE(first->wait_for_line("ready", kLoadTimeout), "");
  EXPECT_NE(second->wait_for_line("ready", kLoadTimeout), "");
  EXPECT_TRUE(server.wait_for_count("/report?loaded=", 2, kLoadTimeout));
  EXPECT_FALSE(second->wait_exit(100ms).has_value());
}

// ---- The program unpacked from the Debian package -------------------------------------------

TEST(DebPackage, UnpackedProgramShowsItsWindowAndTheBridgeWorks) {
  const fs::path root = CADENZO_DEB_ROOT;
  const fs::path program = root / "usr/bin/cadenzo";
  ASSERT_TRUE(fs::exists(program)) << program << " (run the desktop.deb_unpack test first)";
  const auto home = scratch_home();
  WebDriverSession session(program.string(), {}, private_home_environment(home.string()));
  ASSERT_EQ(session.error(), "");

  // The compiled-in service, or the page standing in for it where it cannot be reached; either
  // way the bridge scripts and the web extension's window.ipc are there.
  const std::string probe = R"(
    if (document.readyState !== 'complete') return null;
    return [location.href, typeof window.__ORRIN_INTERNALS__, typeof window.ipc];)";
  EXPECT_EQ(session.poll(probe, kLoadTimeout),
            json::array({CADENZO_SERVICE_URL, "object", "object"}));

  // The program is a child of the driver; its window carries the installed icon and the class
  // the desktop entry names.
  auto programs = children_named(session.driver_pid(), "cadenzo");
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(window_class(programs.front()), std::string(kAppId) + "," + kAppId);
  EXPECT_GE(window_icon_width(programs.front()), 16);
  // The message catalogs are where the program looks for them, beside its bin/ folder.
  EXPECT_TRUE(fs::exists(root / "usr/share/locale/es/LC_MESSAGES/cadenzo.mo"));

  // A page of a local server: it shows, and its command crosses the bridge and is refused.
  HttpServer server;
  server.route("/", page("Served", "<script>fetch('/report?loaded=' + document.title)</script>"));
  ASSERT_TRUE(session.navigate(server.url("/")));
  EXPECT_EQ(server.wait_for_prefix("/report?loaded=", kLoadTimeout), "/report?loaded=Served");
  EXPECT_EQ(session.execute(kInvokeScript, true), json::array({"rejected", kRefusal}));
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace cadenzo::testing
