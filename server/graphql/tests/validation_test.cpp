/*
 * Runs validate on parsed documents against the school schema and compares the full list of
 * reported errors with what each case expects, message and first location alike. Most tests hand
 * expect_validation a table of documents, from valid ones with no errors to each kind of refusal.
 * The last tests build documents in code to probe the limits on fragment depth and on how many
 * fields an operation selects once fragments are expanded. Locations are one-based line and column
 * in the source text, and the order of errors is part of what is checked.
 */
#include "graphql/validation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "graphql/document_parser.hpp"
#include "test_schema.hpp"

namespace veltra::server::graphql {
namespace {

struct ExpectedError {
    std::string message;
    Location location;  // the first location of the error
};

struct ValidationCase {
    std::string document;
    std::vector<ExpectedError> errors;
};

// Folds both lists into text, one "message @line:column" line per error, so a mismatch prints
// every error at once and any difference in count or order fails the case. An error with no
// locations makes at(0) throw, which also fails the test.
void expect_validation(const std::vector<ValidationCase>& cases) {
    const Schema schema = testing::school_schema();
    for (const auto& c : cases) {
        auto parsed = parse_document(c.document);
        // A case that does not parse stops the test here; these tables test validation, not
        // parsing.
        ASSERT_TRUE(std::holds_alternative<Document>(parsed)) << c.document;
        const std::vector<Error> errors = validate(schema, std::get<Document>(parsed));
        std::string got;
        for (const Error& error : errors) {
            got += error.message + " @" + std::to_string(error.locations.at(0).line) + ":" +
                   std::to_string(error.locations.at(0).column) + "\n";
        }
        std::string expected;
        for (const ExpectedError& error : c.errors) {
            expected += error.message + " @" + std::to_string(error.location.line) + ":" +
                        std::to_string(error.location.column) + "\n";
        }
        EXPECT_EQ(got, expected) << c.document;
    }
}

TEST(Validation, AcceptsValidDocuments) {
    // Each document must validate with no errors. Among them are an integer literal for an ID, a
    // single 5 where [Int] is expected, a single enum where [Role!] is expected, and any literal
    // for the custom DateTime scalar. Others are a nullable variable with a default feeding the
    // required Page.size, and the same field repeated without an alias or under one alias, which
    // merge.
    expect_validation({
        {"{ me { id name __typename } }", {}},
        {"query Q($id: ID!) { student(id: $id) { name grade classes { title startsAt } } }", {}},
        {"{ me { ... on Student { grade } ... on Teacher { subject } ...P } } fragment P on Person "
         "{ id }",
         {}},
        {"{ classes { members(role: STUDENT) { __typename ... on Person { name } ... on Student { "
         "grade } } } }",
         {}},
        {"query ($f: ClassFilter = {limit: 3}) { classes(filter: $f, first: 2) { id } }", {}},
        {"{ echo(int: -3, float: 1, string: \"s\", bool: false, id: 4, role: TEACHER, list: 5, "
         "nested: [[1], [2, 3]], filter: {roles: STUDENT}, page: {size: 1}, when: {any: [1]}) }",
         {}},
        {"query ($b: Boolean!) { count @skip(if: $b) flag @include(if: true) }", {}},
        {"query ($n: Int) { classes(first: $n) { id } }", {}},
        {"query ($n: Int = 3) { echo(page: {size: $n}) }", {}},
        {"query ($n: Int!) { echo(nested: [[$n]]) }", {}},
        {"query A { count } query B { count } mutation C { join(classId: 1) }", {}},
        {"{ a: count b: count count }", {}},
    });
}

TEST(Validation, ReportsUnknownTypesFieldsAndArguments) {
    // Columns point at the offending name. In "{ count(x: 1) }" the brace is column 1 and x is
    // column 9. An unknown or output variable type gives two errors: first the type error at the
    // type's column, then the unused variable at its $ sign, so order follows emission, not
    // position. A fragment on an unknown type, or a spread under an unknown field, yields only
    // that one error.
    expect_validation({
        {"{ missing }", {{"Cannot query field \"missing\" on type \"Query\".", {1, 3}}}},
        {"{ me { grade } }", {{"Cannot query field \"grade\" on type \"Person\".", {1, 8}}}},
        {"{ classes { members { name } } }",
         {{"Cannot query field \"name\" on type \"Member\".", {1, 23}}}},
        {"{ count(x: 1) }", {{"Unknown argument \"x\" on field \"count\".", {1, 9}}}},
        {"{ __typename(x: 1) }", {{"Unknown argument \"x\" on field \"__typename\".", {1, 14}}}},
        {"{ student { id } }",
         {{"Field \"student\" argument \"id\" of type \"ID!\" is required, but it was not "
           "provided.",
           {1, 3}}}},
        {"{ student(id: 1, id: 2) { id } }",
         {{"There can be only one argument named \"id\".", {1, 18}}}},
        {"query ($x: Nope) { count }",
         {{"Unknown type \"Nope\".", {1, 12}}, {"Variable \"$x\" is never used.", {1, 8}}}},
        {"query ($x: Student) { count }",
         {{"Variable \"$x\" cannot be non-input type \"Student\".", {1, 12}},
          {"Variable \"$x\" is never used.", {1, 8}}}},
        {"{ me { ... on Nope { id } } }", {{"Unknown type \"Nope\".", {1, 8}}}},
        {"{ me { ...F } } fragment F on Nope { id }", {{"Unknown type \"Nope\".", {1, 31}}}},
        {"{ unknownField { ...F } } fragment F on Person { id }",
         {{"Cannot query field \"unknownField\" on type \"Query\".", {1, 3}}}},
    });
}

TEST(Validation, ChecksLeafAndCompositeSelections) {
    // A leaf with a selection and a composite field without one are both reported at the field
    // name. The message prints the full type, so [Role] and [Class!]! keep their brackets and
    // markers, and __typename counts as a String leaf.
    expect_validation({
        {"{ count { x } }",
         {{"Field \"count\" must not have a selection since type \"Int\" has no subfields.",
           {1, 3}}}},
        {"{ roles { x } }",
         {{"Field \"roles\" must not have a selection since type \"[Role]\" has no subfields.",
           {1, 3}}}},
        {"{ __typename { x } }",
         {{"Field \"__typename\" must not have a selection since type \"String\" has no subfields.",
           {1, 3}}}},
        {"{ me }",
         {{"Field \"me\" of type \"Person\" must have a selection of subfields. Did you mean \"me "
           "{ ... }\"?",
           {1, 3}}}},
        {"{ classes(first: 1) }",
         {{"Field \"classes\" of type \"[Class!]!\" must have a selection of subfields. Did you "
           "mean \"classes { ... }\"?",
           {1, 3}}}},
    });
}

TEST(Validation, ChecksArgumentValues) {
    // Value errors point at the value itself: in { echo(int: "1") } the opening quote is column
    // 13. 2147483648 is one past the largest 32-bit signed integer. An error deep inside a list or
    // input object is placed at the argument's outer value, so the null in [[1, null]] is reported
    // at the first bracket, column 16. The last case shows that variable defaults are checked
    // against their declared type.
    expect_validation({
        {"{ echo(int: \"1\") }", {{"Int cannot represent non-integer value: \"1\"", {1, 13}}}},
        {"{ echo(int: 2147483648) }",
         {{"Int cannot represent non 32-bit signed integer value: 2147483648", {1, 13}}}},
        {"{ echo(int: 1.5) }", {{"Int cannot represent non-integer value: 1.5", {1, 13}}}},
        {"{ echo(float: true) }", {{"Float cannot represent non numeric value: true", {1, 15}}}},
        {"{ echo(string: 1) }", {{"String cannot represent a non string value: 1", {1, 16}}}},
        {"{ echo(bool: \"true\") }",
         {{"Boolean cannot represent a non boolean value: \"true\"", {1, 14}}}},
        {"{ echo(id: 1.5) }",
         {{"ID cannot represent a non-string and non-integer value: 1.5", {1, 12}}}},
        {"{ echo(role: PRINCIPAL) }",
         {{"Value \"PRINCIPAL\" does not exist in \"Role\" enum.", {1, 14}}}},
        {"{ echo(role: \"STUDENT\") }",
         {{"Enum \"Role\" cannot represent non-enum value: \"STUDENT\".", {1, 14}}}},
        {"{ echo(nested: [[1, null]]) }",
         {{"Expected value of type \"Int!\", found null.", {1, 16}}}},
        {"{ student(id: null) { id } }",
         {{"Expected value of type \"ID!\", found null.", {1, 15}}}},
        {"{ echo(page: {}) }",
         {{"Field \"Page.size\" of required type \"Int!\" was not provided.", {1, 14}}}},
        {"{ echo(page: {size: 1, extra: 2}) }",
         {{"Field \"extra\" is not defined by type \"Page\".", {1, 14}}}},
        {"{ echo(page: 3) }", {{"Expected value of type \"Page\", found 3.", {1, 14}}}},
        {"{ echo(filter: {roles: [STUDENT, BOSS]}) }",
         {{"Value \"BOSS\" does not exist in \"Role\" enum.", {1, 16}}}},
        {"query ($r: Role = BOSS) { echo(role: $r) }",
         {{"Value \"BOSS\" does not exist in \"Role\" enum.", {1, 19}}}},
    });
}

TEST(Validation, ChecksFragments) {
    // A spread is checked against the type it lands in. Student and Teacher share no object, nor
    // do Class and Person. A Member fragment may spread into Person because both cover Student and
    // Teacher. A duplicate fragment is placed at its first definition. A cycle is reported once,
    // at the spread that leads back to A: column 40 in the first case, column 103 inside C in the
    // second. The message lists the fragments passed in between.
    expect_validation({
        {"{ me { ...Missing } }", {{"Unknown fragment \"Missing\".", {1, 8}}}},
        {"{ me { id } } fragment Unused on Person { id }",
         {{"Fragment \"Unused\" is never used.", {1, 15}}}},
        {"{ me { ...F } } fragment F on Person { id } fragment F on Person { name }",
         {{"There can be only one fragment named \"F\".", {1, 17}}}},
        {"{ me { ...F } } fragment F on Int { id }",
         {{"Fragment \"F\" cannot condition on non composite type \"Int\".", {1, 31}}}},
        {"{ me { ... on Int { id } } }",
         {{"Fragment cannot condition on non composite type \"Int\".", {1, 8}}}},
        {"{ student(id: 1) { ... on Teacher { id } } }",
         {{"Fragment cannot be spread here as objects of type \"Student\" can never be of type "
           "\"Teacher\".",
           {1, 20}}}},
        {"{ student(id: 1) { ...T } } fragment T on Teacher { id }",
         {{"Fragment \"T\" cannot be spread here as objects of type \"Student\" can never be of "
           "type \"Teacher\".",
           {1, 20}}}},
        {"{ classes { ...C } } fragment C on Person { id }",
         {{"Fragment \"C\" cannot be spread here as objects of type \"Class\" can never be of type "
           "\"Person\".",
           {1, 13}}}},
        {"{ me { ...M } } fragment M on Member { __typename }", {}},
        {"{ me { ...A } } fragment A on Person { ...A }",
         {{"Cannot spread fragment \"A\" within itself.", {1, 40}}}},
        {"{ me { ...A } } fragment A on Person { ...B } fragment B on Person { id ...C } "
         "fragment C on Person { ...A }",
         {{"Cannot spread fragment \"A\" within itself via \"B\", \"C\".", {1, 103}}}},
    });
}

TEST(Validation, ChecksVariables) {
    // A mismatched variable type is reported at the variable's definition, column 8, not where it
    // is used. A default of 1 lets a nullable $id fill an ID! argument; a default of null does
    // not. A variable used inside a fragment counts for every operation that spreads it: in the
    // third case F uses nothing from Q, and R lacks $other. The last case expects the undefined
    // $x, found while walking F, before the unused $a.
    expect_validation({
        {"{ student(id: $id) { id } }", {{"Variable \"$id\" is not defined.", {1, 15}}}},
        {"query Q { student(id: $id) { id } }",
         {{"Variable \"$id\" is not defined by operation \"Q\".", {1, 23}}}},
        {"query Q($id: ID!) { me { ...F } } fragment F on Person { id } query R { student(id: "
         "$other) { ...F } }",
         {{"Variable \"$id\" is never used in operation \"Q\".", {1, 9}},
          {"Variable \"$other\" is not defined by operation \"R\".", {1, 85}}}},
        {"query Q($a: Int, $a: Int) { echo(int: $a) }",
         {{"There can be only one variable named \"$a\".", {1, 18}}}},
        {"query ($id: ID) { student(id: $id) { id } }",
         {{"Variable \"$id\" of type \"ID\" used in position expecting type \"ID!\".", {1, 8}}}},
        {"query ($id: ID = 1) { student(id: $id) { id } }", {}},
        {"query ($id: ID = null) { student(id: $id) { id } }",
         {{"Variable \"$id\" of type \"ID\" used in position expecting type \"ID!\".", {1, 8}}}},
        {"query ($n: Int) { echo(filter: {limit: $n}) }", {}},
        {"query ($n: String) { echo(int: $n) }",
         {{"Variable \"$n\" of type \"String\" used in position expecting type \"Int\".", {1, 8}}}},
        {"query ($l: [Int]) { echo(nested: $l) }",
         {{"Variable \"$l\" of type \"[Int]\" used in position expecting type \"[[Int!]]\".",
           {1, 8}}}},
        {"query ($l: [Int]) { echo(nested: [$l]) }",
         {{"Variable \"$l\" of type \"[Int]\" used in position expecting type \"[Int!]\".",
           {1, 8}}}},
        {"query ($l: [[Int!]!]!) { echo(nested: $l) }", {}},
        {"query ($n: Int) { echo(list: $n) }",
         {{"Variable \"$n\" of type \"Int\" used in position expecting type \"[Int]\".", {1, 8}}}},
        {"query ($b: Boolean) { count @skip(if: $b) }",
         {{"Variable \"$b\" of type \"Boolean\" used in position expecting type \"Boolean!\".",
           {1, 8}}}},
        {"query Q($a: Int) { me { ...F } } fragment F on Person { id ... on Student { grade "
         "@skip(if: $x) } }",
         {{"Variable \"$x\" is not defined by operation \"Q\".", {1, 93}},
          {"Variable \"$a\" is never used in operation \"Q\".", {1, 9}}}},
    });
}

TEST(Validation, ChecksOperationsAndDirectives) {
    // A duplicated operation name is placed at the first operation, while a repeated directive is
    // placed at its second use, column 25.
    expect_validation({
        {"query A { count } query A { flag }",
         {{"There can be only one operation named \"A\".", {1, 1}}}},
        {"{ count } query B { flag }",
         {{"This anonymous operation must be the only defined operation.", {1, 1}}}},
        {"subscription { count }", {{"Subscriptions are not supported.", {1, 1}}}},
        {"{ count @deprecated }", {{"Unknown directive \"@deprecated\".", {1, 9}}}},
        {"query @skip(if: true) { count }",
         {{"Directive \"@skip\" may not be used on QUERY.", {1, 7}}}},
        {"{ count @skip(if: true) @skip(if: false) }",
         {{"The directive \"@skip\" can only be used once at this location.", {1, 25}}}},
        {"{ count @include }",
         {{"Directive \"@include\" argument \"if\" of type \"Boolean!\" is required, but it was "
           "not provided.",
           {1, 9}}}},
        {"{ count @include(if: true, unless: false) }",
         {{"Unknown argument \"unless\" on directive \"@include\".", {1, 28}}}},
        {"{ count @include(if: 1) }",
         {{"Boolean cannot represent a non boolean value: 1", {1, 22}}}},
    });
}

TEST(Validation, RequiresFieldsUnderOneResponseKeyToMerge) {
    // Every conflict message ends with this advice, so it is appended to each expected text.
    const std::string use_aliases =
        ". Use different aliases on the fields to fetch both if this was intentional.";
    // Fields under one response key must be the same field with the same arguments, and the error
    // sits at the first of the pair. The same variable in both places counts as equal arguments.
    // Under "... on Student" and "... on Teacher" the parents are different object types, so
    // different fields may share an alias, but their result types must still match exactly: ID!
    // merges with ID!, not with String!. Conflicts are also found inside merged subselections, as
    // with t at column 53.
    expect_validation({
        {"{ a: count a: count count }", {}},
        {"{ a: count a: flag }",
         {{"Fields \"a\" conflict because \"count\" and \"flag\" are different fields" +
               use_aliases,
           {1, 3}}}},
        {"{ echo(int: 1) echo(int: 2) }",
         {{"Fields \"echo\" conflict because they have differing arguments" + use_aliases,
           {1, 3}}}},
        {"query ($i: Int) { echo(int: $i) ...F } fragment F on Query { echo(int: $i) }", {}},
        {"{ me { ...F } } fragment F on Person { x: id ... on Person { x: name } }",
         {{"Fields \"x\" conflict because \"id\" and \"name\" are different fields" + use_aliases,
           {1, 40}}}},
        {"{ me { id } me { id: name } }",
         {{"Fields \"id\" conflict because \"id\" and \"name\" are different fields" + use_aliases,
           {1, 8}}}},
        {"{ me { ... on Student { x: grade } ... on Teacher { x: subject } } }",
         {{"Fields \"x\" conflict because they return conflicting types \"Int\" and \"String\"" +
               use_aliases,
           {1, 25}}}},
        {"{ me { ... on Student { x: id } ... on Teacher { x: name } } }",
         {{"Fields \"x\" conflict because they return conflicting types \"ID!\" and \"String!\"" +
               use_aliases,
           {1, 25}}}},
        {"{ me { ... on Student { x: id } ... on Teacher { x: id } } }", {}},
        {"{ me { ... on Student { x: classes { id } } ... on Teacher { x: id } } }",
         {{"Fields \"x\" conflict because they return conflicting types \"[Class!]!\" and \"ID!\"" +
               use_aliases,
           {1, 25}}}},
        {"{ classes { members { ... on Student { m: classes { t: id } } } members { ... on Student "
         "{ m: classes { t: title } } } } }",
         {{"Fields \"t\" conflict because \"id\" and \"title\" are different fields" + use_aliases,
           {1, 53}}}},
        {"{ ids roles: ids }", {}},
        {"{ a: ids a: roles }",
         {{"Fields \"a\" conflict because \"ids\" and \"roles\" are different fields" + use_aliases,
           {1, 3}}}},
    });
}

TEST(Validation, RefusesMutationsWithoutAMutationType) {
    // Both parses are taken as successful; the point is that a mutation against a schema without a
    // Mutation type gives exactly one error.
    auto schema = parse_schema("type Query { a: Int }");
    auto document = parse_document("mutation { a }");
    const auto errors = validate(std::get<Schema>(schema), std::get<Document>(document));
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].message, "Schema is not configured to execute mutation operation.");
}

TEST(Validation, BoundsTheDepthOfFragmentChainsWithoutRecursingThroughThem) {
    // chain(n) builds fragments F0 to F(n-1), each spreading the next, so the operation reaches n
    // fragments deep. For n = 2 it gives "{ me { ...F0 } } fragment F0 on Person { id ...F1 }
    // fragment F1 on Person { id  }".
    const auto chain = [](int length) {
        std::string text = "{ me { ...F0 } }";
        for (int i = 0; i < length; ++i) {
            text += " fragment F" + std::to_string(i) + " on Person { id ";
            if (i + 1 < length) text += "...F" + std::to_string(i + 1);
            text += " }";
        }
        return text;
    };
    const Schema schema = testing::school_schema();
    // Twenty fragments deep pass and seventy fail. The third length gives one operation plus
    // max_definitions - 1 fragments, and it must still get the depth error.
    for (const auto& [length, ok] : {std::pair{20, true}, std::pair{70, false},
                                     std::pair{static_cast<int>(max_definitions) - 1, false}}) {
        auto document = parse_document(chain(length));
        ASSERT_TRUE(std::holds_alternative<Document>(document)) << length;
        const auto errors = validate(schema, std::get<Document>(document));
        EXPECT_EQ(errors.empty(), ok) << length;
        if (!ok) {
            EXPECT_EQ(errors.at(0).message, "Operation is nested too deeply.");
        }
    }
}

TEST(Validation, BoundsTheFieldsAnOperationSelectsOnceFragmentsAreExpanded) {
    // flat(n) selects count n times under distinct aliases a0, a1 and so on, so nothing merges and
    // the operation selects exactly n fields.
    const auto flat = [](std::size_t fields) {
        std::string text = "{";
        for (std::size_t i = 0; i < fields; ++i) text += " a" + std::to_string(i) + ": count";
        return text + " }";
    };
    // Each fragment spreads the next one under two fields: 2^levels copies from a few lines.
    const auto doubling = [](std::size_t levels) {
        std::string text = "{ classes { ...F0 } }";
        for (std::size_t i = 0; i < levels; ++i) {
            const std::string next =
                "{ ... on Student { classes { ...F" + std::to_string(i + 1) + " } } }";
            text.append(" fragment F")
                .append(std::to_string(i))
                .append(" on Class { x: members ")
                .append(next)
                .append(" y: members ")
                .append(next)
                .append(" }");
        }
        // The last fragment ends the chain with a plain id so that every spread resolves.
        return text + " fragment F" + std::to_string(levels) + " on Class { id }";
    };
    const Schema schema = testing::school_schema();
    // Exactly max_selected_fields is allowed and one more is refused. doubling(3) expands to 8
    // copies of the innermost fragment and doubling(12) to 4096, which the test expects to exceed
    // the limit.
    const std::pair<std::string, bool> cases[] = {
        {flat(max_selected_fields), true},
        {flat(max_selected_fields + 1), false},
        {doubling(3), true},
        {doubling(12), false},
    };
    for (const auto& [text, ok] : cases) {
        auto document = parse_document(text);
        ASSERT_TRUE(std::holds_alternative<Document>(document)) << text.substr(0, 60);
        const auto errors = validate(schema, std::get<Document>(document));
        // Other errors may come along with the limit error, so refused documents are only checked
        // for that message; accepted ones must have no errors at all.
        const bool refused = std::any_of(errors.begin(), errors.end(), [](const Error& error) {
            return error.message == "Operation selects too many fields.";
        });
        EXPECT_EQ(refused, !ok) << text.substr(0, 60);
        if (ok) {
            // Google Test evaluates the streamed message only when the check fails, so at(0) runs
            // only when errors is not empty.
            EXPECT_TRUE(errors.empty()) << errors.at(0).message;
        }
    }
}

}  // namespace
}  // namespace veltra::server::graphql
