/*
 * Tests for the conversion helpers that turn nlohmann::json values into Qt text, int and bool. The
 * tests show how each JSON type converts and which inputs raise std::runtime_error with a fixed
 * message.
 */
#include "common/utils/JsonRead.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace common::utils::jsonRead;
using nlohmann::json;

namespace {

// Returns the message of a std::runtime_error thrown by f, or an empty string when f returns
// normally. Other exception types propagate out of the test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(JsonRead, ToText)
{
    struct Case { json value; const char* text; };
    // The unsigned maximum prints as "-1", read as signed. Doubles keep 6 significant digits, as
    // in "1.23457e+06", and objects and arrays print compactly without spaces.
    const Case cases[] = {{json("病人 a"), "病人 a"}, {json(42), "42"}, {json(-7), "-7"}, {json(18446744073709551615ull), "-1"},
                          {json(true), "true"},      {json(1234567.0), "1.23457e+06"}, {json(0.1), "0.1"},
                          {json(nullptr), "null"},   {json::parse(R"({"a":1})"), R"({"a":1})"},
                          {json::parse(R"([1, "é"])"), R"([1,"é"])"}};
    for (const Case& c : cases) EXPECT_EQ(jsonValueToQString(c.value), QString::fromUtf8(c.text)) << c.value.dump();
}

TEST(JsonRead, ToInt)
{
    struct Case { json value; int result; };
    // Integer strings are parsed, including with a leading space. Doubles truncate toward zero.
    // 4294967297 keeps only its low 32 bits and gives 1, while 1e20 clamps to 2147483647.
    const Case cases[] = {{json("42"), 42},  {json(4.9), 4},   {json(-4.9), -4}, {json(7), 7},
                          {json(4294967297ll), 1}, {json(" 12"), 12}, {json(1e20), 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(jsonValueToInt(c.value), c.result) << c.value.dump();
    // Decimal strings, empty strings, booleans, null, containers and integer strings out of int
    // range all throw the same message.
    for (const json& bad : {json("4.2"), json(""), json(true), json(nullptr), json::array(), json::object(),
                            json("99999999999")})
        EXPECT_EQ(errorOf([&] { jsonValueToInt(bad); }), "数值字段类型不合法") << bad.dump();
}

TEST(JsonRead, ToBool)
{
    struct Case { json value; bool result; };
    // Strings are trimmed and matched without case against true/1/false/0. Numbers are true when
    // nonzero after truncation, so 2 gives true and 0.5 gives false.
    const Case cases[] = {{json(" TRUE "), true}, {json("1"), true},  {json("false"), false}, {json("0"), false},
                          {json(2), true},        {json(0.5), false}, {json(false), false},   {json(0), false}};
    for (const Case& c : cases) EXPECT_EQ(jsonValueToBool(c.value), c.result) << c.value.dump();
    // Any other string, null or a container throws.
    for (const json& bad : {json("yes"), json(nullptr), json::array(), json::object()})
        EXPECT_EQ(errorOf([&] { jsonValueToBool(bad); }), "布尔字段类型不合法") << bad.dump();
}
