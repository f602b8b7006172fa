#include "bridge/transports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/protocol.hpp"

namespace cadenzo::bridge {
namespace {

platform::SchemeRequest valid_request() {
  platform::SchemeRequest r;
  r.method = "POST";
  r.url = "ipc://localhost/plugin%3Aapp%7Cversion";
  r.headers = {{"Content-Type", "application/json"},
               {"Orrin-Invoke-Key", "key"},
               {"Origin", "orrin://localhost"},
               {"Orrin-Callback", "12"},
               {"Orrin-Error", "13"}};
  r.body = {'{', '}'};
  return r;
}

void set_header(platform::SchemeRequest& r, const std::string& name,
                std::optional<std::string> value) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
  if (value)
    r.headers.emplace_back(name, *value);
}

TEST(SchemeDecoding, ValidRequestCarriesEveryField) {
  auto request = valid_request();
  request.headers.emplace_back("X-Extra", "1");
  auto decoded = decode_scheme_request(request);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded->command, "plugin:app|version");
  EXPECT_EQ(decoded->callback, 12u);
  EXPECT_EQ(decoded->error, 13u);
  EXPECT_EQ(decoded->origin_url, "orrin://localhost");
  EXPECT_EQ(decoded->invoke_key, "key");
  EXPECT_EQ(std::get<Json>(decoded->body), Json::object());
  EXPECT_EQ(decoded->headers.size(), 6u);
}

struct HeaderCase {
  const char* header;
  std::optional<std::string> value;
  const char* error;  // nullptr: decodes
};

TEST(SchemeDecoding, HeaderAndContentTypeCases) {
  const std::string bad_ascii = "caf\xC3\xA9";
  const HeaderCase cases[] = {
      {"Content-Type", "Application/JSON", nullptr},
      {"Content-Type", "application/json; charset=utf-8",
       "content type application/json; charset=utf-8 is not implemented"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
      // Named by its lower-case essence unless it has parameters, which keep the text as sent.
      {"Content-Type", " Text/Plain\t", "content type text/plain is not implemented"},
      {"Content-Type", "Text/Plain;A=\"b;c\"",
       "content type Text/Plain;A=\"b;c\" is not implemented"},
      {"Content-Type", "application/octet-streamx",
       "content type application/octet-streamx is not implemented"},
      {"Content-Type", "text/plain;", "unknown content type"},
      {"Content-Type", "text/plain; a=\"open", "unknown content type"},
      {"Content-Type", "not a type", "unknown content type"},
      {"Content-Type", "application/", "unknown content type"},
      {"Orrin-Invoke-Key", std::nullopt, "missing Orrin-Invoke-Key header"},
      {"Orrin-Invoke-Key", bad_ascii, "Orrin invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", bad_ascii, "Origin header value must be a string"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Orrin-Callback", std::nullopt, "missing Orrin-Callback header"},
      {"Orrin-Callback", bad_ascii, "Orrin callback header value must be a string"},
      {"Orrin-Callback", "+12", nullptr},
      {"Orrin-Callback", "4294967295", nullptr},
      {"Orrin-Callback", "4294967296", "Orrin callback header value must be a numeric string"},
      {"Orrin-Callback", "-1", "Orrin callback header value must be a numeric string"},
      {"Orrin-Callback", "12a", "Orrin callback header value must be a numeric string"},
      {"Orrin-Callback", "", "Orrin callback header value must be a numeric string"},
      {"Orrin-Callback", "+", "Orrin callback header value must be a numeric string"},
      {"Orrin-Error", std::nullopt, "missing Orrin-Error header"},
      {"Orrin-Error", bad_ascii, "Orrin error header value must be a string"},
      {"Orrin-Error", "x", "Orrin error header value must be a numeric string"},
  };
  for (const auto& c : cases) {
    auto request = valid_request();
    set_header(request, c.header, c.value);
    auto decoded = decode_scheme_request(request);
    SCOPED_TRACE(std::string(c.header) + ": " + c.value.value_or("<absent>"));
    if (c.error) {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error().message, c.error);
    } else {
      ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    }
  }
  auto plus = valid_request();
  set_header(plus, "Orrin-Callback", "+12");
  EXPECT_EQ(decode_scheme_request(plus)->callback, 12u);
}

TEST(SchemeDecoding, FailuresAreCheckedInStepOrder) {
  auto request = valid_request();
  set_header(request, "Orrin-Invoke-Key", std::nullopt);
  set_header(request, "Origin", std::nullopt);
  set_header(request, "Orrin-Error", std::nullopt);
  set_header(request, "Content-Type", "bad type");
  EXPECT_EQ(decode_scheme_request(request).error().message, "unknown content type");
  set_header(request, "Content-Type", "application/json");
  EXPECT_EQ(decode_scheme_request(request).error().message, "missing Orrin-Invoke-Key header");
  request.body = {'{'};
  set_header(request, "Orrin-Invoke-Key", "k");
  set_header(request, "Origin", "orrin://localhost");
  EXPECT_EQ(decode_scheme_request(request).error().message, "missing Orrin-Error header");
}

TEST(SchemeDecoding, BodiesByMediaType) {
  auto raw = valid_request();
  set_header(raw, "Content-Type", std::nullopt);
  raw.body = {1, 2, 255};
  EXPECT_EQ(std::get<Bytes>(decode_scheme_request(raw)->body), (Bytes{1, 2, 255}));
  auto not_ascii = valid_request();
  set_header(not_ascii, "Content-Type", "application/json\x01");
  EXPECT_TRUE(std::holds_alternative<Bytes>(decode_scheme_request(not_ascii)->body));

  auto empty = valid_request();
  empty.body.clear();
  EXPECT_EQ(std::get<Json>(decode_scheme_request(empty)->body), Json::object());
  auto two_values = valid_request();
  two_values.body = {'1', ' ', '2'};
  auto failed = decode_scheme_request(two_values);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("parse error"), std::string::npos);

  auto bad_path = valid_request();
  bad_path.url = "ipc://localhost/plugin%3Aapp%7C%FF?ignored=1";
  EXPECT_EQ(decode_scheme_request(bad_path)->command, "plugin:app|\xEF\xBF\xBD");
}

// Every n_ file of the JSON test suite fails as a body with the reader's text; every y_ file
// decodes.
TEST(SchemeDecoding, JsonTestSuiteCorpus) {
  const std::filesystem::path dir = CADENZO_JSON_TEST_SUITE;
  ASSERT_TRUE(std::filesystem::exists(dir)) << "corpus not found at " << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with("n_") && !name.starts_with("y_"))
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    auto request = valid_request();
    request.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto decoded = decode_scheme_request(request);
    if (name.starts_with("y_")) {
      EXPECT_TRUE(decoded.ok()) << name << ": " << decoded.error().message;
    } else if (request.body.empty()) {
      // An empty body is the empty argument object by design.
      EXPECT_TRUE(decoded.ok()) << name;
    } else {
      EXPECT_FALSE(decoded.ok()) << name;
      if (!decoded.ok()) {
        EXPECT_NE(decoded.error().message.find("[json.exception"), std::string::npos);
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

std::string header_of(const platform::SchemeResponse& r, const std::string& name) {
  if (auto* v = find_header(r.headers, name))
    return *v;
  return "<absent>";
}

TEST(SchemeAnswers, HeadersOfEveryCase) {
  auto options = scheme_options_answer();
  EXPECT_EQ(options.status, 200);
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(header_of(options, "access-control-allow-headers"), "*");
  EXPECT_EQ(header_of(options, "content-type"), "<absent>");

  auto text = scheme_text_answer(405, "only POST and OPTIONS are allowed");
  EXPECT_EQ(text.status, 405);
  EXPECT_EQ(header_of(text, "content-type"), "text/plain");
  EXPECT_EQ(header_of(text, "orrin-response"), "<absent>");

  auto error = scheme_answer(CommandResponse::error_text("Command x not allowed by ACL"));
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(header_of(error, "content-type"), "application/json");
  EXPECT_EQ(header_of(error, "orrin-response"), "error");
  EXPECT_EQ(std::string(error.body.begin(), error.body.end()), "\"Command x not allowed by ACL\"");

  auto raw = scheme_answer(CommandResponse::raw({1, 2, 255}));
  EXPECT_EQ(header_of(raw, "content-type"), "application/octet-stream");
  EXPECT_EQ(header_of(raw, "orrin-response"), "ok");
  EXPECT_EQ(raw.body, (Bytes{1, 2, 255}));

  for (const auto* r : {&options, &text, &error, &raw}) {
    EXPECT_EQ(header_of(*r, "access-control-allow-origin"), "*");
    EXPECT_EQ(header_of(*r, "access-control-expose-headers"), "Orrin-Response");
  }
}

TEST(MessageDecoding, FieldsHeadersAndFailures) {
  auto ok = decode_message(
      R"({"cmd":"plugin:app|name","callback":1,"error":4294967295,"payload":{"a":1},)"
      R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},"__ORRIN_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->command, "plugin:app|name");
  EXPECT_EQ(ok->error, 4294967295u);
  EXPECT_EQ(ok->headers, (Headers{{"X-A", "b"}}));

  const std::pair<const char*, const char*> failures[] = {
      {R"({"cmd":"c","callback":1,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k",
           "options":{"headers":{"Bad Name":"v"}}})",
       "invalid header `Bad Name` `v`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k",
           "options":{"headers":{"X":"line\nbreak"}}})",
       "invalid header `X` `line\nbreak`"},
      {R"({"cmd":"c","callback":4294967296,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k"})",
       "invalid type: integer `4294967296`, expected u32"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":null,"__ORRIN_INVOKE_KEY__":"k"})",
       "invalid type: integer `-1`, expected u32"},
      {R"({"cmd":"c","callback":1,"error":2,"__ORRIN_INVOKE_KEY__":"k"})",
       "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":1})", "missing field `__ORRIN_INVOKE_KEY__`"},
  };
  for (const auto& [text, error] : failures) {
    auto decoded = decode_message(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error().message, error);
  }
  EXPECT_FALSE(decode_message("{").ok());
  EXPECT_EQ(bridge::protocol::console_error_script("a \"quoted\"\nline"),
            R"(console.error("a \"quoted\"\nline"))");
}

// Both transports take JSON up to kMaxJsonDepth levels and refuse deeper values by name, without
// ever recursing through them; brackets inside strings are text, and JSON that is not valid keeps
// the reader's own error whatever its depth.
TEST(JsonNesting, BothTransportsRefuseValuesNestedBeyondTheLimit) {
  auto nested = [](std::size_t depth, char open = '[', char close = ']') {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
      text += open == '{' ? "{\"k\":" : std::string(1, open);
    text += "0";
    text += std::string(depth, close);
    return text;
  };
  auto scheme = [](const std::string& body) {
    auto request = valid_request();
    request.body.assign(body.begin(), body.end());
    return decode_scheme_request(request);
  };
  auto message = [](const std::string& payload) {
    return decode_message(R"({"cmd":"c","callback":1,"error":2,"payload":)" + payload +
                          R"(,"__ORRIN_INVOKE_KEY__":"k"})");
  };
  const std::string refusal = "JSON nested deeper than 128 levels at byte ";
  struct Case {
    const char* what;
    std::string json;
    std::optional<std::size_t> refused_at;  // byte of the first bracket too deep, in the body
  };
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth), std::nullopt},
      {"objects at the limit", nested(kMaxJsonDepth, '{', '}'), std::nullopt},
      {"arrays one too deep", nested(kMaxJsonDepth + 1), kMaxJsonDepth + 1},
      {"objects one too deep", nested(kMaxJsonDepth + 1, '{', '}'), kMaxJsonDepth * 5 + 1},
      {"arrays 100,000 deep", nested(100000), kMaxJsonDepth + 1},
      {"objects 100,000 deep", nested(100000, '{', '}'), kMaxJsonDepth * 5 + 1},
      {"brackets in strings", "[\"" + std::string(100000, '[') + "\\\"{\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto by_scheme = scheme(c.json);
    auto by_message = message(c.json);
    if (!c.refused_at) {
      ASSERT_TRUE(by_scheme.ok()) << by_scheme.error().message;
      ASSERT_TRUE(by_message.ok()) << by_message.error().message;
      EXPECT_EQ(std::get<Json>(by_scheme->body), std::get<Json>(by_message->body));
      EXPECT_EQ(dump_json(std::get<Json>(by_scheme->body)), c.json);
      continue;
    }
    ASSERT_FALSE(by_scheme.ok());
    EXPECT_EQ(by_scheme.error().message, refusal + std::to_string(*c.refused_at));
    ASSERT_FALSE(by_message.ok());
    // Counted in the message, whose prefix is 44 bytes long.
    EXPECT_EQ(by_message.error().message, refusal + std::to_string(*c.refused_at + 44));
  }
  // Not JSON at all: the reader says so, however deep it goes.
  auto unclosed = scheme(std::string(100000, '['));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_TRUE(unclosed.error().message.starts_with("[json.exception.parse_error"));
}

TEST(MessageAnswers, ScriptsForEachKindOfAnswer) {
  EXPECT_EQ(message_answer_script(CommandResponse::json_text("\"0.1.0\""), 7, 8),
            "window.__ORRIN_INTERNALS__.runCallback(7, \"0.1.0\")");
  EXPECT_EQ(message_answer_script(CommandResponse::raw({1, 2, 255}), 7, 8),
            "window.__ORRIN_INTERNALS__.runCallback(7, [1,2,255])");
  EXPECT_EQ(message_answer_script(CommandResponse::error_text("no"), 7, 8),
            "window.__ORRIN_INTERNALS__.runCallback(8, \"no\")");
}

TEST(ScriptValue, LargeObjectsAndArraysGoThroughJsonParse) {
  using bridge::protocol::script_value;
  const std::string exactly = "[" + std::string(10238, '1') + "]";
  ASSERT_EQ(exactly.size(), 10240u);
  EXPECT_EQ(script_value(exactly), exactly);
  const std::string longer = "[" + std::string(10239, '1') + "]";
  EXPECT_EQ(script_value(longer), "JSON.parse('" + longer + "')");
  const std::string quoted_object = "{\"k\":\"" + std::string(10240, 'x') + "'\\\\\"}";
  EXPECT_EQ(script_value(quoted_object).substr(0, 12), "JSON.parse('");
  EXPECT_NE(script_value(quoted_object).find("x\\'\\\\\\\\"), std::string::npos);
  const std::string string_value = "\"" + std::string(19998, 's') + "\"";
  EXPECT_EQ(script_value(string_value), string_value);
}

}  // namespace
}  // namespace cadenzo::bridge
