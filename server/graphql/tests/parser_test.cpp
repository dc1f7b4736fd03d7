/*
 * Tests parse_document, which returns either a Document or an Error with a message and locations.
 * The parsed helper fails the test on an Error, and argument_value digs out an argument of the
 * first field of the first operation. Together they cover document structure, every kind of value
 * literal, string and block-string decoding, exact syntax error messages with their positions,
 * column and line counting, and the size and depth limits on hostile input.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphql/document_parser.hpp"

namespace veltra::server::graphql {
namespace {

// ADD_FAILURE records the parse message and the test goes on. The std::get that follows then
// throws bad_variant_access, so the test stops at this point instead of reading an empty Document.
Document parsed(std::string_view text) {
    auto result = parse_document(text);
    if (const auto* error = std::get_if<Error>(&result))
        ADD_FAILURE() << text << ": " << error->message;
    return std::get<Document>(std::move(result));
}

// The .at calls throw out_of_range when the expected operation, selection or argument is missing,
// instead of reading past the end.
const Value& argument_value(const Document& document, std::size_t argument = 0) {
    return document.operations.at(0).selections.at(0).arguments.at(argument).value;
}

TEST(DocumentParser, ReadsOperationsVariablesAndSelections) {
    const Document document = parsed(R"(
        # a comment, and commas are ignored
        query Lessons($day: String = "2024-05-01", $ids: [ID!]!, $n: Int) @skip(if: false) {
          today: lessons(day: $day, first: 3,) { id ...LessonFields ... on Lesson { title } }
          ... @include(if: true) { count }
        }
        mutation { join(id: "a") }
        fragment LessonFields on Lesson { id }
    )");
    ASSERT_EQ(document.operations.size(), 2U);
    const Operation& query = document.operations[0];
    EXPECT_EQ(query.type, OperationType::query);
    EXPECT_EQ(query.name, "Lessons");
    ASSERT_EQ(query.variables.size(), 3U);
    // The default value holds the decoded string contents, without quotes.
    EXPECT_EQ(query.variables[0].default_value->text, "2024-05-01");
    EXPECT_EQ(query.variables[1].type.use().to_string(), "[ID!]!");
    EXPECT_EQ(query.directives.at(0).name, "skip");

    const Selection& lessons = query.selections.at(0);
    EXPECT_EQ(lessons.alias, "today");
    EXPECT_EQ(lessons.name, "lessons");
    // response_key prefers the alias over the field name.
    EXPECT_EQ(lessons.response_key(), "today");
    ASSERT_EQ(lessons.arguments.size(), 2U);
    EXPECT_EQ(lessons.arguments[0].value.kind, Value::Kind::variable);
    EXPECT_EQ((Location{4, 11}), lessons.location);
    ASSERT_EQ(lessons.selections.size(), 3U);
    EXPECT_EQ(lessons.selections[1].kind, Selection::Kind::fragment_spread);
    EXPECT_EQ(lessons.selections[2].kind, Selection::Kind::inline_fragment);
    EXPECT_EQ(lessons.selections[2].type_condition, "Lesson");

    // An inline fragment may omit its type condition and still carry directives.
    const Selection& untyped = query.selections.at(1);
    EXPECT_EQ(untyped.kind, Selection::Kind::inline_fragment);
    EXPECT_FALSE(untyped.type_condition.has_value());
    EXPECT_EQ(untyped.directives.at(0).name, "include");

    EXPECT_EQ(document.operations[1].type, OperationType::mutation);
    EXPECT_FALSE(document.operations[1].name.has_value());
    ASSERT_NE(document.fragment("LessonFields"), nullptr);
    EXPECT_EQ(document.fragment("LessonFields")->type_condition, "Lesson");
}

// Indices follow argument order, with the variable-valued object at 7. Number literals keep their
// source spelling in text, so 1.5e3 is not converted. Lists nest, and an empty object {} parses.
TEST(DocumentParser, ReadsEveryKindOfValue) {
    const Document document = parsed(
        R"({ f(a: -12, b: 1.5e3, c: "x", d: true, e: null, g: RED, h: [1, [2]], i: {k: $v, l: {}}) })");
    const std::pair<std::size_t, Value::Kind> kinds[] = {
        {0, Value::Kind::int_},    {1, Value::Kind::float_}, {2, Value::Kind::string},
        {3, Value::Kind::boolean}, {4, Value::Kind::null},   {5, Value::Kind::enum_},
        {6, Value::Kind::list},    {7, Value::Kind::object},
    };
    for (const auto& [index, kind] : kinds)
        EXPECT_EQ(argument_value(document, index).kind, kind) << index;
    EXPECT_EQ(argument_value(document, 0).text, "-12");
    EXPECT_EQ(argument_value(document, 1).text, "1.5e3");
    EXPECT_TRUE(argument_value(document, 3).boolean);
    EXPECT_EQ(argument_value(document, 6).items.at(1).items.at(0).text, "2");
    EXPECT_EQ(argument_value(document, 7).fields.at(0).value.kind, Value::Kind::variable);
}

TEST(DocumentParser, DecodesStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("plain")", "plain"},
        {R"("q\"b\\s\/n\nt\tr\rb\bf\f")", "q\"b\\s/n\nt\tr\rb\bf\f"},
        {R"("\u00e9\u1EA1")", "é\xE1\xBA\xA1"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
        {R"("Tiếng Việt")", "Tiếng Việt"},
        {"\"\"\"\n    first\n      indented\n    last\n  \"\"\"", "first\n  indented\nlast"},
        {"\"\"\"  \n\n  only line\n\n\"\"\"", "only line"},
        {"\"\"\"keep \\n raw \\\"\"\" quote\"\"\"", "keep \\n raw \"\"\" quote"},
        {"\"\"\"a\r\n  b\"\"\"", "a\nb"},
    };
    for (const auto& [literal, expected] : cases) {
        const Document document = parsed("{ f(s: " + literal + ") }");
        EXPECT_EQ(argument_value(document).text, expected) << literal;
    }
}

// One malformed document, the exact message expected for it, and the single location the error
// must report.
struct SyntaxCase {
    std::string document;
    std::string message;
    Location location;
};

// Locations point at the offending character. An unterminated string is reported at the end of the
// input, or at the line break that ended it. Column 16 is just past "{ a(b: \"open) }". For an
// invalid escape the column is that of the character after the backslash. Messages name the token
// found, such as Int "1" or Name "T".
TEST(DocumentParser, ReportsSyntaxErrorsWithTheirLocation) {
    const SyntaxCase cases[] = {
        {"", "Syntax Error: Unexpected <EOF>.", {1, 1}},
        {"{", "Syntax Error: Expected Name, found <EOF>.", {1, 2}},
        {"{ a", "Syntax Error: Expected Name, found <EOF>.", {1, 4}},
        {"{}", "Syntax Error: Expected Name, found \"}\".", {1, 2}},
        {"query {\n  a(b: ) }", "Syntax Error: Unexpected \")\".", {2, 8}},
        {"{ a(b: $) }", "Syntax Error: Expected Name, found \")\".", {1, 9}},
        {"query Q($v: Int = $w) { a }", "Syntax Error: Unexpected \"$\".", {1, 19}},
        {"{ a(b: \"open) }", "Syntax Error: Unterminated string.", {1, 16}},
        {"{ a(b: \"line\nbreak\") }", "Syntax Error: Unterminated string.", {1, 13}},
        {"{ a(b: \"\\x\") }", "Syntax Error: Invalid character escape sequence.", {1, 10}},
        {"{ a(b: \"\\uD800\") }", "Syntax Error: Invalid Unicode escape sequence.", {1, 15}},
        {"{ a(b: \"\\u{110000}\") }", "Syntax Error: Invalid Unicode escape sequence.", {1, 19}},
        {"{ a(b: \"\"\"never closed) }", "Syntax Error: Unterminated string.", {1, 26}},
        {"{ a(b: 012) }", "Syntax Error: Invalid number, unexpected digit after 0.", {1, 9}},
        {"{ a(b: 1.) }",
         "Syntax Error: Invalid number, expected digit but got \")\" in \"1.\".",
         {1, 10}},
        {"{ a(b: 1x) }", "Syntax Error: Invalid number, expected digit but got \"x\".", {1, 9}},
        {"{ a(b: 1.5.3) }", "Syntax Error: Invalid number, expected digit but got \".\".", {1, 11}},
        {"{ a(b: -) }",
         "Syntax Error: Invalid number, expected digit but got \")\" in \"-\".",
         {1, 9}},
        {"{ a ? }", "Syntax Error: Unexpected character \"?\".", {1, 5}},
        {"{ a .. }", "Syntax Error: Unexpected \".\".", {1, 5}},
        {"{ é }", "Syntax Error: Unexpected character.", {1, 3}},
        {"{ a }\n  type T { a: Int }", "Syntax Error: Unexpected Name \"type\".", {2, 3}},
        {"fragment on on T { a }", "Syntax Error: Unexpected Name \"on\".", {1, 10}},
        {"fragment F T { a }", "Syntax Error: Expected \"on\", found Name \"T\".", {1, 12}},
        {"query Q() { a }", "Syntax Error: Expected \"$\", found \")\".", {1, 9}},
        {"{ a(b: [1, 2) }", "Syntax Error: Unexpected \")\".", {1, 13}},
        {"{ a(b: {c 1}) }", "Syntax Error: Expected \":\", found Int \"1\".", {1, 11}},
        {"query Q($v: [Int) { a }", "Syntax Error: Expected \"]\", found \")\".", {1, 17}},
        {"{ ... }", "Syntax Error: Expected \"{\", found \"}\".", {1, 7}},
    };
    for (const auto& c : cases) {
        const auto result = parse_document(c.document);
        ASSERT_TRUE(std::holds_alternative<Error>(result)) << c.document;
        const Error& error = std::get<Error>(result);
        EXPECT_EQ(error.message, c.message) << c.document;
        ASSERT_EQ(error.locations.size(), 1U) << c.document;
        EXPECT_EQ(error.locations[0], c.location)
            << c.document << " at " << error.locations[0].line << ":" << error.locations[0].column;
    }
}

// The leading byte order mark is skipped, and columns count characters rather than bytes, so b
// lands at column 13 even though ế takes several bytes. CRLF, a lone CR and LF each end exactly
// one line.
TEST(DocumentParser, CountsColumnsInCharactersAndLinesAfterEveryLineEnding) {
    const Document document = parsed("\xEF\xBB\xBF{ a(s: \"ế\") b\r\n c\r d\n e }");
    const auto& selections = document.operations.at(0).selections;
    EXPECT_EQ(selections.at(1).location, (Location{1, 13}));
    EXPECT_EQ(selections.at(2).location, (Location{2, 2}));
    EXPECT_EQ(selections.at(3).location, (Location{3, 2}));
    EXPECT_EQ(selections.at(4).location, (Location{4, 2}));
}

// refused returns the message, or an empty string when parsing succeeds. Deep selection sets,
// lists, input objects and list types in variable definitions are all refused with the nesting
// message.
TEST(DocumentParser, RefusesHostileInputCleanly) {
    const auto refused = [](const std::string& text) {
        const auto result = parse_document(text);
        return std::holds_alternative<Error>(result) ? std::get<Error>(result).message
                                                     : std::string();
    };
    const auto nested = [](const std::string& open, const std::string& inner,
                           const std::string& close, int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        text += inner;
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    EXPECT_EQ(refused(nested("{ a ", "b", " }", 100000 / 8)),
              "Syntax Error: Document is nested too deeply.");
    EXPECT_EQ(refused("{ a(b: " + nested("[", "1", "]", 5000) + ") }"),
              "Syntax Error: Document is nested too deeply.");
    EXPECT_EQ(refused("{ a(b: " + nested("{c: ", "1", "}", 5000) + ") }"),
              "Syntax Error: Document is nested too deeply.");
    EXPECT_EQ(refused("query Q($v: " + nested("[", "Int", "]", 5000) + ") { a }"),
              "Syntax Error: Document is nested too deeply.");
    // Padding pushes the text past max_document_bytes. This message and the UTF-8 ones below carry
    // no "Syntax Error:" prefix.
    EXPECT_EQ(refused("{ a }" + std::string(max_document_bytes, ' ')), "Document is too large.");
    std::string many;
    // max_definitions + 1 operations, one more than allowed.
    for (std::size_t i = 0; i <= max_definitions; ++i)
        many += "query Q" + std::to_string(i) + " { a } ";
    EXPECT_EQ(refused(many), "Syntax Error: Document has too many definitions.");
    // A 0xFF byte and an encoded surrogate are both invalid UTF-8 and are refused.
    EXPECT_EQ(refused("{ a(b: \"\xff\") }"), "Document is not valid UTF-8.");
    EXPECT_EQ(refused("{ a(b: \"\xED\xA0\x80\") }"), "Document is not valid UTF-8.");
    // The explicit length keeps the embedded NUL inside the string literal, and such a document
    // parses without error.
    EXPECT_EQ(refused(std::string("{ a(b: \"\0\") }", 13)), "");
    // Nesting exactly max_nesting_depth selection sets is still accepted.
    EXPECT_EQ(refused(nested("{ a ", "b", " }", max_nesting_depth)), "");
}

}  // namespace
}  // namespace veltra::server::graphql
