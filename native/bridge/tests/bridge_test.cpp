/*
 * Checks the bridge from the outside: JSON text goes in through call_text or call_request, and the
 * reply is mostly compared as envelope text. A small table of echo commands covers the argument
 * decoders, a record type and handlers that fail or return null. The tests then move from ordinary
 * decoding to repeated keys, size limits, large inputs, refused desktop commands and malformed
 * bytes. Comparing whole texts also pins down error wording, member order and number formatting,
 * so a change in any of these shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/registry.hpp"
#include "common/numeric.hpp"

namespace quillet::bridge {
namespace {

struct Decoded {
  std::int32_t x;
  std::string name;
};

// Found by argument-dependent lookup through RecordTag<Decoded>, so it has to stay in the same
// namespace as Decoded.
Decoded decode_record(const InputJson& value, RecordTag<Decoded>) {
  // The order of this list is the order of the array form: [2,"b"] gives x = 2 and name = "b".
  RecordReader r(value, {"x", "name"});
  // A braced list is evaluated left to right, so a bad x is reported before a bad name.
  return {decode_int32(r.field("x")), decode_text(r.field("name"))};
}

// A small table exercising every argument type and the record form.
Registry sample_registry() {
  return Registry({
      {"echo_int", [](const Args& a) { return Reply::success(a.required<std::int32_t>("x")); }},
      {"echo_unsigned",
       [](const Args& a) { return Reply::success(a.required<std::uint64_t>("n")); }},
      {"echo_spins", [](const Args& a) { return Reply::success(a.required<SpinList>("history")); }},
      {"echo_optional",
       [](const Args& a) { return Reply::success(a.optional<double>("decayFactor", 0.97)); }},
      {"echo_record",
       [](const Args& a) {
         const auto d = a.required<Decoded>("config");
         // The reply keeps insertion order, so x comes first even when the input gave name first.
         return Reply::success(Json{{"x", d.x}, {"name", d.name}});
       }},
      {"two_args",
       [](const Args& a) {
         // The decoded values are dropped; what matters is the order. For {"second":3} the missing
         // first key is reported, and the wrong type of second is never reached.
         a.required<bool>("first");
         a.required<std::string>("second");
         return Reply::success();
       }},
      {"nan", [](const Args&) { return Reply::success(json_number(std::nan(""))); }},
      {"fails", [](const Args&) { return Reply::failure("refused"); }},
  });
}

Reply call(const std::string& name, const std::string& args) {
  // Built once and shared by the tests that use this helper. Tests that add or refuse commands
  // need a registry of their own.
  static const Registry r = sample_registry();
  return r.call_text(name, args);
}

TEST(Bridge, DecodesArgumentsAndReportsTheFirstFailure) {
  struct Case {
    const char* name;
    const char* args;
    const char* expected;  // envelope text
  };
  // The integer rows sit on the edges: -2147483648 is the lowest int32 and passes, 2147483648 is
  // one above the highest and fails, and 18446744073709551615 is the largest uint64. The optional
  // rows show that an absent key and a null both give 0.97. Unknown keys, such as "callback" in
  // the two_args row, are ignored, and command names are case-sensitive.
  const Case cases[] = {
      {"echo_int", R"({"x":12})", R"({"ok":12})"},
      {"echo_int", R"({"x":-2147483648})", R"({"ok":-2147483648})"},
      {"echo_int", R"({"x":12.5})",
       R"({"error":"invalid args `x` for command `echo_int`: invalid type: floating point `12.5`, expected i32"})"},
      {"echo_int", R"({"x":2147483648})",
       R"({"error":"invalid args `x` for command `echo_int`: invalid value: integer `2147483648`, expected i32"})"},
      {"echo_int", R"({"y":1})", R"({"error":"command echo_int missing required key x"})"},
      {"echo_int", R"({"x":null})",
       R"({"error":"invalid args `x` for command `echo_int`: invalid type: null, expected i32"})"},
      {"echo_unsigned", R"({"n":-3})",
       R"({"error":"invalid args `n` for command `echo_unsigned`: invalid value: integer `-3`, expected u64"})"},
      {"echo_unsigned", R"({"n":18446744073709551615})", R"({"ok":18446744073709551615})"},
      {"echo_spins", R"({"history":[0,36,255]})", R"({"ok":[0,36,255]})"},
      {"echo_spins", R"({"history":[0,256]})",
       R"({"error":"invalid args `history` for command `echo_spins`: invalid value: integer `256`, expected u8"})"},
      {"echo_optional", R"({})", R"({"ok":0.97})"},
      {"echo_optional", R"({"decayFactor":null})", R"({"ok":0.97})"},
      {"echo_optional", R"({"decayFactor":1})", R"({"ok":1.0})"},
      {"echo_record", R"({"config":{"name":"a","x":1,"extra":true}})",
       R"({"ok":{"x":1,"name":"a"}})"},
      {"echo_record", R"({"config":[2,"b"]})", R"({"ok":{"x":2,"name":"b"}})"},
      {"echo_record", R"({"config":{"x":1}})",
       R"({"error":"invalid args `config` for command `echo_record`: missing field `name`"})"},
      {"echo_record", R"({"config":{"x":1,"x":2,"name":"a"}})",
       R"({"error":"invalid args `config` for command `echo_record`: duplicate field `x`"})"},
      {"two_args", R"({"second":3})", R"({"error":"command two_args missing required key first"})"},
      {"two_args", R"({"first":true,"second":"s","cmd":"x","callback":1})", R"({"ok":null})"},
      {"nan", "{}", R"({"ok":null})"},
      {"fails", "{}", R"({"error":"refused"})"},
      {"Echo_int", R"({"x":1})", R"({"error":"command Echo_int not found"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.args).envelope_text(), c.expected) << c.name << " " << c.args;
  }
}

TEST(Bridge, RequestsCarryNameAndArguments) {
  const Registry r = sample_registry();
  EXPECT_EQ(r.call_request(R"({"cmd":"echo_int","args":{"x":5}})").envelope_text(), R"({"ok":5})");
  EXPECT_EQ(
      r.call_request(R"({"cmd":"echo_record","args":{"config":{"x":1,"name":"a","name":"b"}}})")
          .envelope_text(),
      R"({"error":"invalid args `config` for command `echo_record`: duplicate field `name`"})");
  // Four refusals from different steps: text that does not parse, no `cmd`, a request that is not
  // an object, and arguments that are not an object, which run() catches.
  EXPECT_FALSE(r.call_request("not json").ok());
  EXPECT_FALSE(r.call_request(R"({"args":{}})").ok());
  EXPECT_FALSE(r.call_request(R"([1,2])").ok());
  EXPECT_FALSE(r.call_request(R"({"cmd":"echo_int","args":[1]})").ok());
}

TEST(Bridge, RepeatedKeysAreRefusedAtEveryLevel) {
  const Registry r = sample_registry();
  struct Case {
    const char* request;
    const char* expected;  // envelope text
  };
  // The rows go down one level at a time: the request object, the arguments object, a record, and
  // an object inside an array. The last of these is still reported under "config", the argument
  // that contains it, and before the record decoder sees the wrong type for name.
  const Case cases[] = {
      {R"({"cmd":"echo_int","cmd":"fails","args":{"x":5}})",
       R"({"error":"invalid request: duplicate field `cmd`"})"},
      {R"({"cmd":"echo_int","args":{"x":5},"args":{"x":6}})",
       R"({"error":"invalid request: duplicate field `args`"})"},
      {R"({"cmd":"echo_int","args":{"x":5,"x":6}})",
       R"({"error":"invalid args for command `echo_int`: duplicate field `x`"})"},
      {R"({"cmd":"echo_record","args":{"config":{"x":1,"name":"a","name":"b"}}})",
       R"({"error":"invalid args `config` for command `echo_record`: duplicate field `name`"})"},
      {R"({"cmd":"echo_record","args":{"config":[1,{"a":1,"a":2}]}})",
       R"({"error":"invalid args `config` for command `echo_record`: duplicate field `a`"})"},
      // The same key in different objects is no repetition.
      {R"({"cmd":"echo_record","args":{"config":{"x":1,"name":"a"},"x":{"x":1}}})",
       R"({"ok":{"x":1,"name":"a"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(r.call_request(c.request).envelope_text(), c.expected);
  // Equal values count as a repeat too. Without a wrapper the arguments object is the outermost
  // level, so this covers the other starting depth of the key tracking.
  EXPECT_EQ(call("echo_int", R"({"x":1,"x":1})").envelope_text(),
            R"({"error":"invalid args for command `echo_int`: duplicate field `x`"})");
}

TEST(Bridge, SizesBeyondTheLimitsAreRefusedWithTheValueGiven) {
  const Registry r = sample_registry();
  // The padding alone fills the limit, so the text around it pushes the request over.
  const std::string huge =
      R"({"cmd":"echo_int","args":{"x":1,"pad":")" + std::string(kMaxRequestBytes, 'a') + R"("}})";
  EXPECT_EQ(r.call_request(huge).envelope_text(), R"({"error":"request too large: )" +
                                                      std::to_string(huge.size()) +
                                                      R"( bytes, the limit is 8388608 bytes"})");
  // Here the same text stands for the arguments. The size check comes before parsing, so its
  // content does not matter.
  EXPECT_EQ(r.call_text("echo_int", huge).envelope_text(),
            R"({"error":"request too large: )" + std::to_string(huge.size()) +
                R"( bytes, the limit is 8388608 bytes"})");

  // For n = 2 this gives {"history":[7,7]}. At two bytes a spin, 100001 spins stay far below the
  // byte limit, so the refusal comes from the spin count.
  const auto spins = [](std::size_t n) {
    std::string list = R"({"history":[)";
    for (std::size_t i = 0; i < n; ++i) list += i == 0 ? "7" : ",7";
    return list + "]}";
  };
  EXPECT_TRUE(call("echo_spins", spins(kMaxSpins)).ok());
  EXPECT_EQ(
      call("echo_spins", spins(kMaxSpins + 1)).envelope_text(),
      R"({"error":"invalid args `history` for command `echo_spins`: too many spins: 100001, the limit is 100000"})");
}

// Many small objects up to the size limit: each closing object used to cost
// a walk over everything before it in its container, so these never came
// back. They parse, are answered, and a repeat at the far end is still found.
TEST(Bridge, LongListsOfSmallObjectsAreAnswered) {
  const Registry r = sample_registry();
  // Gives 3n + 1 bytes: n = 3 makes [{},{},{}].
  const auto objects = [](std::size_t n) {
    std::string list = "[{}";
    for (std::size_t i = 1; i < n; ++i) list += ",{}";
    return list + "]";
  };
  // Each member ends in a comma, so callers must append a last one, such as "end":{}.
  const auto keys = [](std::size_t n) {
    std::string fields;
    for (std::size_t i = 0; i < n; ++i) fields += "\"k" + std::to_string(i) + "\":{},";
    return fields;
  };
  // echo_int never decodes "pad", so the answer is 1 whatever the padding holds.
  const auto request = [](const std::string& pad) {
    return R"({"cmd":"echo_int","args":{"x":1,"pad":)" + pad + "}}";
  };
  // In the second shape the 64 spare bytes cover the 40 that request() adds and the one extra byte
  // of the list.
  const std::string shapes[] = {
      request(objects(320000)),                       // 960 KB
      request(objects((kMaxRequestBytes - 64) / 3)),  // 8 MB
      request("{" + keys(200000) + R"("end":{}})"),   // 2.4 MB
      request("{" + keys(650000) + R"("end":{}})"),   // 8 MB
  };
  for (const auto& text : shapes) {
    // A text over the limit would be refused for its size and never reach the parser this test is
    // about.
    ASSERT_LE(text.size(), kMaxRequestBytes);
    EXPECT_EQ(r.call_request(text).envelope_text(), R"({"ok":1})") << text.size() << " bytes";
  }
  // k7 first appears near the start and again after 650000 keys, so the repeat is found only if
  // the whole object is tracked.
  const std::string repeated = R"({"cmd":"echo_record","args":{"config":{"x":1,"name":"a",)" +
                               keys(650000) + R"("k7":{}}}})";
  ASSERT_LE(repeated.size(), kMaxRequestBytes);
  EXPECT_EQ(r.call_request(repeated).envelope_text(),
            R"({"error":"invalid args `config` for command `echo_record`: duplicate field `k7`"})");
}

TEST(Bridge, DesktopCommandsCanBeRefused) {
  Registry r = sample_registry();
  int moved = 0;
  r.add({.name = "move",
         .handler =
             [&moved](const Args&) {
               ++moved;
               return Reply::success();
             },
         .uses_desktop = true});
  EXPECT_TRUE(r.call_text("move", "{}").ok());
  r.refuse_desktop_commands("not here");
  EXPECT_EQ(r.call_text("move", "{}").envelope_text(),
            R"({"error":"command move is refused: not here"})");
  // Still 1 from the call before the refusal, which shows that the replaced handler did not run
  // again.
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(r.call_text("echo_int", R"({"x":3})").envelope_text(), R"({"ok":3})");
}

TEST(Bridge, NeverThrowsOnHostileInput) {
  const Registry r = sample_registry();
  // 100000 levels are refused at the 257th bracket, before the parser starts.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(r.call_text("echo_int", deep).ok());
  // 1e400 is beyond the range of a double, which the parser reports as an error.
  EXPECT_FALSE(r.call_text("echo_int", R"({"x":1e400})").ok());
  EXPECT_FALSE(r.call_text("echo_int", "{\"x\":\"\xff\xfe\"}").ok());
  // Invalid UTF-8 in a command name still yields a valid JSON envelope.
  const auto reply = r.call_request("{\"cmd\":\"\xc3\x28\"}");
  EXPECT_FALSE(reply.ok());
  // The byte c3 opens a two-byte sequence that 28 does not continue. Parser messages can quote the
  // bytes they read, so writing the envelope depends on dump_compact replacing invalid ones.
  EXPECT_NO_THROW(reply.envelope_text());
}

}  // namespace
}  // namespace quillet::bridge
