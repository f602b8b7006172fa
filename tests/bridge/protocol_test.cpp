#include "bridge/protocol.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cadenzo::bridge::protocol {
namespace {

// Pages and their libraries run these texts as they are, so every one is compared whole.
TEST(GeneratedScripts, ExactTexts) {
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 255};
  const struct {
    std::string actual;
    std::string expected;
  } cases[] = {
      {answer_script(7, R"({"a":"it's"})"),
       R"(window.__ORRIN_INTERNALS__.runCallback(7, {"a":"it's"}))"},
      {answer_script(4294967295u, "null"),
       "window.__ORRIN_INTERNALS__.runCallback(4294967295, null)"},
      {answer_bytes_script(8, bytes), "window.__ORRIN_INTERNALS__.runCallback(8, [0,1,2,255])"},
      {answer_bytes_script(8, {}), "window.__ORRIN_INTERNALS__.runCallback(8, [])"},
      {channel_message_script(77, "\"j\"", 0),
       R"(window.__ORRIN_INTERNALS__.runCallback(77, { message: "j", index: 0 }))"},
      {channel_bytes_script(77, bytes, 5),
       "window.__ORRIN_INTERNALS__.runCallback(77, { message: new Uint8Array([0,1,2,255]).buffer, "
       "index: 5 })"},
      {channel_end_script(77, 18446744073709551615u),
       "window.__ORRIN_INTERNALS__.runCallback(77, { end: true, index: 18446744073709551615 })"},
      {channel_fetch_script(77, 4294967295u, 3),
       "window.__ORRIN_INTERNALS__.invoke('plugin:__ORRIN_CHANNEL__|fetch', null, { headers: { "
       "'Orrin-Channel-Id': '4294967295' } }).then((response) => "
       "window.__ORRIN_INTERNALS__.runCallback(77, { message: response, index: 3 }))"
       ".catch(console.error)"},
      {console_error_script("it's \\ \"bad\"\n"), R"(console.error("it's \\ \"bad\"\n"))"},
      {unlisten_script("event", "eventId"),
       "(function () {\n"
       "        const listeners = (window['__internal_unstable_listeners_object_id__'] || "
       "{})[event]\n"
       "        if (listeners) {\n"
       "          window.__ORRIN_INTERNALS__.unregisterCallback(listeners[eventId].handlerId)\n"
       "        }\n"
       "      })()\n"
       "    "},
      {listen_script("orrin://resize", 4294967295u, R"({"kind":"Window","label":"main"})", 12),
       "(function () {\n"
       "      if (window['__internal_unstable_listeners_object_id__'] === void 0) {\n"
       "        Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { "
       "value: Object.create(null) });\n"
       "      }\n"
       "      if (window['__internal_unstable_listeners_object_id__']['orrin://resize'] === void "
       "0) {\n"
       "        Object.defineProperty(window['__internal_unstable_listeners_object_id__'], "
       "'orrin://resize', { value: Object.create(null) });\n"
       "      }\n"
       "      const eventListeners = "
       "window['__internal_unstable_listeners_object_id__']['orrin://resize']\n"
       "      const listener = {\n"
       "        target: {\"kind\":\"Window\",\"label\":\"main\"},\n"
       "        handlerId: 12\n"
       "      };\n"
       "      Object.defineProperty(eventListeners, '4294967295', { value: listener, "
       "configurable: true });\n"
       "    })()\n"
       "  "},
      {emit_script("ping", R"({"a":[1]})", std::vector<std::uint32_t>{0, 3}),
       "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
       "fn({event: 'ping', payload: {\"a\":[1]}}, [0,3]) })()"},
      {emit_script("", "null", {}),
       "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
       "fn({event: '', payload: null}, []) })()"},
      // An object literal would make "__proto__" the payload's prototype instead of a member.
      {emit_script("e", R"({"__proto__":{"x":1}})", std::vector<std::uint32_t>{1}),
       "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
       "fn({event: 'e', payload: JSON.parse('{\"__proto__\":{\"x\":1}}')}, [1]) })()"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.actual, c.expected);
}

// Large answers are parsed from a string literal on both kinds of answer; channel messages keep
// their JSON text as it is at any size (large ones never travel inline).
TEST(GeneratedScripts, LargeAnswersGoThroughJsonParse) {
  const std::string object = R"({"k":")" + std::string(10240, 'x') + R"('\\"})";
  const std::string answer = answer_script(1, object);
  EXPECT_TRUE(answer.starts_with("window.__ORRIN_INTERNALS__.runCallback(1, JSON.parse('{"));
  EXPECT_TRUE(answer.ends_with(R"js(x\'\\\\"}')))js"));

  const std::vector<std::uint8_t> bytes(3000, 255);  // "[255,...]": 12001 bytes of JSON
  const std::string raw = answer_bytes_script(2, bytes);
  EXPECT_TRUE(raw.starts_with("window.__ORRIN_INTERNALS__.runCallback(2, JSON.parse('[255,255,"));
  EXPECT_TRUE(raw.ends_with(",255]'))"));

  EXPECT_EQ(channel_message_script(3, object, 0),
            "window.__ORRIN_INTERNALS__.runCallback(3, { message: " + object + ", index: 0 })");
}

}  // namespace
}  // namespace cadenzo::bridge::protocol
