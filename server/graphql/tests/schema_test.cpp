/*
 * Checks that parse_schema turns SDL into the expected type tables, and that bad SDL comes back as
 * an Error with an exact message. The shared school schema covers every definition kind, with
 * lists, non-null markers and defaults. A second inline document covers syntax the school schema
 * leaves out. A table of broken documents pins each refusal message word for word, so any change
 * to a parser message must be matched here.
 */
#include "graphql/schema.hpp"

#include <gtest/gtest.h>

#include "test_schema.hpp"

namespace veltra::server::graphql {
namespace {

TEST(SchemaParser, ReadsEveryKindOfDefinition) {
    const Schema schema = testing::school_schema();
    ASSERT_NE(schema.query_type(), nullptr);
    ASSERT_NE(schema.mutation_type(), nullptr);
    EXPECT_EQ(schema.mutation_type()->name, "Mutation");
    // The five built-in scalars are found by name even though the school SDL never declares them,
    // so the parser must add them itself.
    for (const char* builtin : {"Int", "Float", "String", "Boolean", "ID"}) {
        ASSERT_NE(schema.type(builtin), nullptr) << builtin;
        EXPECT_EQ(schema.type(builtin)->kind, TypeKind::scalar);
    }
    EXPECT_EQ(schema.type("DateTime")->kind, TypeKind::scalar);
    EXPECT_EQ(schema.type("Role")->enum_values, (std::vector<std::string>{"STUDENT", "TEACHER"}));
    // possible_types holds the implementing objects for an interface and the members for a union;
    // both lists come out in the order the SDL names Student and Teacher.
    EXPECT_EQ(schema.type("Person")->possible_types,
              (std::vector<std::string>{"Student", "Teacher"}));
    EXPECT_EQ(schema.type("Member")->possible_types,
              (std::vector<std::string>{"Student", "Teacher"}));
    EXPECT_EQ(schema.type("Student")->interfaces, (std::vector<std::string>{"Person"}));

    const FieldDef* classes = schema.query_type()->field("classes");
    ASSERT_NE(classes, nullptr);
    // to_string writes the type reference back in SDL form, keeping list brackets and every
    // non-null marker.
    EXPECT_EQ(classes->type.use().to_string(), "[Class!]!");
    // Defaults are compared as their source text, so "5" is the literal as written, not a
    // converted number.
    EXPECT_EQ(classes->argument("first")->default_value->text, "5");
    const TypeDef* filter = schema.type("ClassFilter");
    EXPECT_EQ(filter->kind, TypeKind::input_object);
    EXPECT_EQ(filter->input_field("limit")->default_value->text, "10");
    EXPECT_EQ(filter->input_field("roles")->type.use().to_string(), "[Role!]");
}

TEST(SchemaParser, DefaultsRootNamesAndAcceptsDescriptionsDirectivesAndExtensions) {
    // With no schema block the roots fall back to the types named Query and Mutation. The text
    // also mixes in descriptions, a repeatable directive definition, directives on arguments, a
    // union with a leading pipe, an extension of Query and a redeclared built-in scalar, and all
    // of it must parse.
    auto parsed = parse_schema(R"(
        directive @auth(role: String = "x") repeatable on FIELD_DEFINITION | OBJECT
        "Query root" type Query @auth { "a field" a(
            """the argument"""
            x: Int = 1 @deprecated
        ): Int @auth(role: "t") }
        type Mutation { m: Int }
        extend type Query { b: String }
        union U = | Query | Mutation
        enum E { "one" ONE @deprecated(reason: "old") TWO }
        interface I implements J & K { j: Int }
        interface J { j: Int }
        interface K { j: Int }
        scalar Int
    )");
    // Reading the Error only inside the failure message keeps std::get from throwing when parsing
    // succeeds.
    ASSERT_TRUE(std::holds_alternative<Schema>(parsed)) << std::get<Error>(parsed).message;
    const Schema& schema = std::get<Schema>(parsed);
    EXPECT_EQ(schema.query_type()->name, "Query");
    EXPECT_EQ(schema.mutation_type()->name, "Mutation");
    // b exists only in the extend block, so finding it shows the extension was merged into Query.
    EXPECT_NE(schema.query_type()->field("b"), nullptr);
    // The leading pipe in "union U = | Query | Mutation" must not add an empty member: two, not
    // three.
    EXPECT_EQ(schema.type("U")->members.size(), 2U);
    EXPECT_EQ(schema.type("E")->enum_values.size(), 2U);
    EXPECT_EQ(schema.type("I")->interfaces, (std::vector<std::string>{"J", "K"}));
}

struct SchemaErrorCase {
    std::string sdl;
    std::string message;
};

TEST(SchemaParser, RefusesIncompleteOrInconsistentSchemas) {
    // Each entry is SDL that must be refused with exactly this message. The cases run through
    // unknown and misplaced types, duplicates, bad defaults (including a self-referential default
    // on In.y that gets the depth error), interface and union rules, empty types and extensions,
    // syntax errors, and text that is not UTF-8.
    const SchemaErrorCase cases[] = {
        {"type Query { a: Missing }", "Unknown type \"Missing\"."},
        {"type Query { a(x: Missing): Int }", "Unknown type \"Missing\"."},
        {"type Mutation { a: Int }", "Root type \"Query\" must be a defined object type."},
        {"schema { query: Q } type Query { a: Int }",
         "Root type \"Q\" must be a defined object type."},
        {"schema { query: Query mutation: In } type Query { a: Int } input In { a: Int }",
         "Root type \"In\" must be a defined object type."},
        {"type Query { a: Int } type Query { b: Int }",
         "There can be only one type named \"Query\"."},
        {"type Query { a: Int a: String }", "Field \"Query.a\" can only be defined once."},
        {"type Query { a: In } input In { x: Int }",
         "Type \"In\" cannot be used as an output type."},
        {"type Query { a(x: Query): Int }", "Type \"Query\" cannot be used as an input type."},
        {"type Query { a(x: Int = \"one\"): Int }",
         "Default value of \"x\" is invalid: Int cannot represent non-integer value: \"one\""},
        {"type Query { a(x: In = {}): Int } input In { y: Int! }",
         "Default value of \"x\" is invalid: Field \"In.y\" of required type \"Int!\" was not "
         "provided."},
        {"type Query { a(x: In): Int } input In { y: In = {} }",
         "Default value of \"y\" is invalid: Input value is nested too deeply."},
        {"type Query implements Nope { a: Int }",
         "Type \"Query\" can only implement an interface, not \"Nope\"."},
        {"type Query implements I { a: Int } interface I { b: Int }",
         "Interface field \"I.b\" expected but \"Query\" does not provide it."},
        {"type Query { a: U } union U = Query | Int",
         "Union \"U\" can only include object types, not \"Int\"."},
        {"type Query { a: E } enum E", "Type \"E\" must define one or more members."},
        {"type Query", "Type \"Query\" must define one or more members."},
        {"extend type Nope { a: Int } type Query { a: Int }",
         "Cannot extend type \"Nope\": no such type of that kind."},
        {"type Query { a: Int", "Syntax Error: Expected Name, found <EOF>."},
        {"type Query { a: Int } banana", "Syntax Error: Unexpected Name \"banana\"."},
        {"type Query { a: Int \xff }", "Schema is not valid UTF-8."},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_schema(c.sdl);
        // ASSERT ends the test at the first SDL that parses, since std::get<Error> on the next
        // line would otherwise throw.
        ASSERT_TRUE(std::holds_alternative<Error>(parsed)) << c.sdl;
        EXPECT_EQ(std::get<Error>(parsed).message, c.message) << c.sdl;
    }
}

}  // namespace
}  // namespace veltra::server::graphql
