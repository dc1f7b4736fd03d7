/*
 * Checks that read_client_json returns either a parsed nlohmann::json value or a JsonFault.
 * Nesting past max_client_json_depth is refused whichever containers build it, and broken text is
 * reported as malformed. Two helpers build text of a chosen depth, and a table of cases compares
 * the fault seen, or none, with the one expected.
 */
#include "http/client_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltra::server {
namespace {

// Builds depth opening brackets and then as many closing ones, each pair being one level: 3 gives
// [[[]]].
std::string nested_arrays(int depth) {
    const auto levels = static_cast<std::size_t>(depth);
    return std::string(levels, '[') + std::string(levels, ']');
}

// Each level is an object whose key a holds the next one, ending in 1: 2 gives {"a":{"a":1}}.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    text += std::string(static_cast<std::size_t>(depth), '}');
    return text;
}

TEST(ClientJson, RefusesNestingPastTheBoundWhateverTheContainers) {
    struct Case {
        std::string text;
        std::optional<JsonFault> fault;
    };
    // The bound itself passes and one more level fails for both kinds. The 200'000-deep value
    // under variables shows depth is counted anywhere in the document.
    const Case cases[] = {
        {nested_arrays(max_client_json_depth), std::nullopt},
        {nested_objects(max_client_json_depth), std::nullopt},
        {nested_arrays(max_client_json_depth + 1), JsonFault::too_deep},
        {nested_objects(max_client_json_depth + 1), JsonFault::too_deep},
        {R"({"query":"{ a }","variables":{"v":)" + nested_arrays(200'000) + "}}",
         JsonFault::too_deep},
        // Deep and broken: the depth is what the reader meets first.
        {nested_arrays(100'000).substr(0, 150'000), JsonFault::too_deep},
        {"[1,", JsonFault::malformed},
        {"", JsonFault::malformed},
        {R"({"a":[1,{"b":null}],"c":"x"})", std::nullopt},
    };
    for (const auto& [text, fault] : cases) {
        const auto read = read_client_json(text);
        // A null get_if means the read succeeded, which maps to no fault. A row expecting nullopt
        // therefore passes only on a parsed value.
        const auto* got = std::get_if<JsonFault>(&read);
        EXPECT_EQ(got == nullptr ? std::nullopt : std::optional(*got), fault) << text.substr(0, 40);
    }
}

TEST(ClientJson, KeepsTheWholeValueWithinTheBound) {
    // The outer object adds one level to the max - 1 arrays, so this sits exactly at the bound and
    // must come back whole.
    const auto read = read_client_json(R"({"a":[1,{"b":null}],"deep":)" +
                                       nested_arrays(max_client_json_depth - 1) + "}");
    const auto& value = std::get<nlohmann::json>(read);
    EXPECT_EQ(value.at("a"), nlohmann::json::parse(R"([1,{"b":null}])"));
    EXPECT_EQ(value.at("deep").dump(), nested_arrays(max_client_json_depth - 1));
}

}  // namespace
}  // namespace veltra::server
