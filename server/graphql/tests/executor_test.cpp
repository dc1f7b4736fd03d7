/*
 * Drives Executor<Classroom> over the school test schema and checks whole responses, plus the
 * parse_request body checks. The fixture registers resolvers that read from or append to one
 * shared Classroom, which is passed to every resolver as the request context. run wraps a query in
 * a Request and executes it against that room, so side effects of one run stay visible to later
 * runs in the same test. Responses are compared as ordered_json dumps, so the order of keys is
 * part of each expectation.
 */
#include "graphql/executor.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "graphql/document_parser.hpp"
#include "test_schema.hpp"

namespace veltra::server::graphql {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Context shared by all resolvers in a test. calls records mutation side effects in the order they
// happen. me carries a __typename so it can resolve through an abstract type, and its extra secret
// key is never selected, so it stays out of every expected answer.
struct Classroom {
    std::vector<std::string> calls;
    json me = {
        {"__typename", "Student"}, {"id", "s1"}, {"name", "An"}, {"grade", 7}, {"secret", "x"}};
    json classes = json::array();
};

class ExecutorTest : public ::testing::Test {
  protected:
    // Resolvers are registered before any test body runs, and the check at the end fails the
    // fixture if any of them names a field the schema lacks.
    ExecutorTest() : executor_(testing::school_schema()) {
        executor_.resolve("Query", "me", [](const ResolveInfo&, Classroom& room) -> FieldResult {
            return room.me;
        });
        executor_.resolve(
            "Query", "classes",
            [](const ResolveInfo&, Classroom& room) -> FieldResult { return room.classes; });
        // echo serializes its coerced arguments to a string, so a test can parse that string back
        // and see exactly what argument coercion produced, including which keys are absent.
        executor_.resolve("Query", "echo", [](const ResolveInfo& info, Classroom&) -> FieldResult {
            return info.arguments.dump();
        });
        executor_.resolve(
            "Mutation", "log", [](const ResolveInfo& info, Classroom& room) -> FieldResult {
                // Returns the whole call list after appending, so a later log field shows which
                // earlier mutation fields have already run.
                room.calls.push_back("log " + info.arguments.at("entry").get<std::string>());
                return room.calls;
            });
        executor_.resolve(
            "Mutation", "join", [](const ResolveInfo& info, Classroom& room) -> FieldResult {
                room.calls.push_back("join " + info.arguments.at("classId").get<std::string>());
                return true;
            });
        EXPECT_TRUE(executor_.registration_problems().empty());
    }

    // The operation name stays nullopt unless a test picks one. Executing against room_ lets
    // resolvers change state that the test then inspects.
    ordered_json run(const std::string& query, json variables = json::object(),
                     std::optional<std::string> operation = std::nullopt) {
        return executor_.execute(Request{query, std::move(variables), std::move(operation)}, room_);
    }

    // Compares whole responses, key order included.
    void expect_response(const std::string& query, const std::string& expected,
                         json variables = json::object()) {
        // Parsing the expected text as ordered_json keeps its written key order, so the two dumps
        // match only if the executor emits fields in the same order.
        EXPECT_EQ(run(query, std::move(variables)).dump(), ordered_json::parse(expected).dump())
            << query;
    }

    // Registers a Query resolver that hands back a fixed FieldResult captured by value. That
    // result may be plain JSON or a FieldError, as the refusal test shows.
    void returns(const char* field, const FieldResult& result) {
        executor_.resolve("Query", field,
                          [result](const ResolveInfo&, Classroom&) { return result; });
    }

    Executor<Classroom> executor_;
    Classroom room_;
};

// The first case shows that aliases become response keys and that a root __typename names the
// operation type. The third case shows that two selections with the key me merge into one object
// holding id then name, while the alias again stays separate.
TEST_F(ExecutorTest, AnswersExactlyTheSelectedFieldsInSelectionOrderUnderAliases) {
    expect_response(
        "{ me { name ident: id __typename } first: __typename }",
        R"({"data": {"me": {"name": "An", "ident": "s1", "__typename": "Student"}, "first": "Query"}})");
    expect_response("mutation { __typename }", R"({"data": {"__typename": "Mutation"}})");
    expect_response("{ me { id } me { name } again: me { id } }",
                    R"({"data": {"me": {"id": "s1", "name": "An"}, "again": {"id": "s1"}}})");
}

// Fragments on the interface Person apply to both Student and Teacher members, but the Teacher
// inline fragment on me is dropped because me is a Student. Merged fields keep the order of their
// first appearance, so a Student member lists __typename, name, grade, id. The Teacher's missing
// subject comes back as null instead of an error.
TEST_F(ExecutorTest, ResolvesFragmentsOnInterfacesAndUnions) {
    room_.classes =
        json::array({{{"id", "c1"},
                      {"title", "Toán"},
                      {"teacher", {{"id", "t1"}, {"name", "Cô Lan"}}},
                      {"members",
                       {{{"__typename", "Student"}, {"id", "s1"}, {"name", "An"}, {"grade", 7}},
                        {{"__typename", "Teacher"}, {"id", "t1"}, {"name", "Cô Lan"}}}}}});
    expect_response(R"(
        query {
          me { ...Who ... on Teacher { subject } }
          classes {
            title
            members { __typename ... on Person { name } ...StudentBits ... on Teacher { subject } }
            teacher { ...Who }
          }
        }
        fragment Who on Person { id ... on Student { grade } }
        fragment StudentBits on Student { grade id }
    )",
                    R"({"data": {
          "me": {"id": "s1", "grade": 7},
          "classes": [{"title": "Toán",
                       "members": [{"__typename": "Student", "name": "An", "grade": 7, "id": "s1"},
                                   {"__typename": "Teacher", "name": "Cô Lan", "subject": null}],
                       "teacher": {"id": "t1"}}]}})");
}

// Each case is run without variables. Worked examples from the list: the Float literal 2 becomes
// 2.0, the ID 42 becomes "42", the single 5 is wrapped into [5], and the inner 2 in [[1], 2]
// becomes [2]. The input object default limit 10 is filled in. An explicit null stays null.
// Variable defaults apply when no value is sent. Variables that are declared but not provided
// leave their argument keys out entirely, so page holds only size.
TEST_F(ExecutorTest, CoercesArgumentsAndVariablesWithDefaults) {
    const std::pair<std::string, json> cases[] = {
        {R"({ echo(int: -3, float: 2, string: "s", bool: true, id: 42, role: TEACHER) })",
         {{"int", -3},
          {"float", 2.0},
          {"string", "s"},
          {"bool", true},
          {"id", "42"},
          {"role", "TEACHER"}}},
        {R"({ echo(list: 5, nested: [[1], 2]) })", {{"list", {5}}, {"nested", {{1}, {2}}}}},
        {R"({ echo(filter: {roles: STUDENT}) })",
         {{"filter", {{"limit", 10}, {"roles", {"STUDENT"}}}}}},
        {R"({ echo(list: null, when: {at: [1, "x"]}) })",
         {{"list", nullptr}, {"when", {{"at", {1, "x"}}}}}},
        {R"(query ($i: Int = 9, $f: ClassFilter = {titleContains: "a"}) { echo(int: $i, filter: $f) })",
         {{"int", 9}, {"filter", {{"titleContains", "a"}, {"limit", 10}}}}},
        {R"(query ($i: Int, $a: ID) { echo(int: $i, page: {size: 1, after: $a}) })",
         {{"page", {{"size", 1}}}}},
    };
    for (const auto& [query, arguments] : cases) {
        const ordered_json response = run(query);
        ASSERT_FALSE(response.contains("errors")) << query << response.dump();
        EXPECT_EQ(json::parse(response["data"]["echo"].get<std::string>()), arguments) << query;
    }

    // Variable coercion follows the same rules: Int accepts 1.0 as 1, Float accepts 2 as 2.0, ID
    // turns 7 into "7", and a lone 3 becomes the list [3]. The DateTime value passes through as
    // arbitrary JSON.
    const json variables = {{"i", 1.0},
                            {"f", 2},
                            {"id", 7},
                            {"r", "STUDENT"},
                            {"l", 3},
                            {"n", {{1}, 2}},
                            {"p", {{"size", 4}}},
                            {"w", {{"any", true}}},
                            {"b", false}};
    const ordered_json response = run(
        R"(query ($i: Int, $f: Float, $id: ID, $r: Role, $l: [Int], $n: [[Int!]], $p: Page, $w: DateTime, $b: Boolean) {
             echo(int: $i, float: $f, id: $id, role: $r, list: $l, nested: $n, page: $p, when: $w, bool: $b) })",
        variables);
    ASSERT_FALSE(response.contains("errors")) << response.dump();
    EXPECT_EQ(json::parse(response["data"]["echo"].get<std::string>()),
              (json{{"int", 1},
                    {"float", 2.0},
                    {"id", "7"},
                    {"role", "STUDENT"},
                    {"list", {3}},
                    {"nested", {{1}, {2}}},
                    {"page", {{"size", 4}}},
                    {"when", {{"any", true}}},
                    {"bool", false}}));
}

// Every bad variable must stop the request before execution, so the response has no data key, one
// BAD_USER_INPUT error, and a location at column 8. Column 8 is where "$" follows "query (".
// 2147483648 is one past the largest 32-bit signed integer. Inner positions are written as [0][1]
// for lists and roles[1] for input object fields.
TEST_F(ExecutorTest, RefusesVariableValuesThatDoNotFitWithoutRunningAnything) {
    const std::tuple<std::string, json, std::string> cases[] = {
        {"query ($i: Int) { echo(int: $i) }",
         {{"i", 2147483648LL}},
         "Variable \"$i\" got invalid value 2147483648; Int cannot represent non 32-bit signed "
         "integer value: 2147483648"},
        {"query ($i: Int) { echo(int: $i) }",
         {{"i", 1.5}},
         "Variable \"$i\" got invalid value 1.5; Int cannot represent non-integer value: 1.5"},
        {"query ($i: Int) { echo(int: $i) }",
         {{"i", "1"}},
         "Variable \"$i\" got invalid value \"1\"; Int cannot represent non-integer value: \"1\""},
        {"query ($f: Float) { echo(float: $f) }",
         {{"f", "1"}},
         "Variable \"$f\" got invalid value \"1\"; Float cannot represent non numeric value: "
         "\"1\""},
        {"query ($s: String) { echo(string: $s) }",
         {{"s", 1}},
         "Variable \"$s\" got invalid value 1; String cannot represent a non string value: 1"},
        {"query ($b: Boolean) { echo(bool: $b) }",
         {{"b", 0}},
         "Variable \"$b\" got invalid value 0; Boolean cannot represent a non boolean value: 0"},
        {"query ($id: ID) { echo(id: $id) }",
         {{"id", 1.5}},
         "Variable \"$id\" got invalid value 1.5; ID cannot represent value: 1.5"},
        {"query ($r: Role) { echo(role: $r) }",
         {{"r", "BOSS"}},
         "Variable \"$r\" got invalid value \"BOSS\"; Value \"BOSS\" does not exist in \"Role\" "
         "enum."},
        {"query ($id: ID!) { student(id: $id) { id } }", json::object(),
         "Variable \"$id\" of required type \"ID!\" was not provided."},
        {"query ($id: ID!) { student(id: $id) { id } }",
         {{"id", nullptr}},
         "Variable \"$id\" of non-null type \"ID!\" must not be null."},
        {"query ($p: Page) { echo(page: $p) }",
         {{"p", {{"size", 1}, {"extra", 2}}}},
         "Variable \"$p\" got invalid value {\"extra\":2,\"size\":1}; Field \"extra\" is not "
         "defined by type \"Page\"."},
        {"query ($p: Page) { echo(page: $p) }",
         {{"p", json::object()}},
         "Variable \"$p\" got invalid value {}; Field \"Page.size\" of required type \"Int!\" was "
         "not provided."},
        {"query ($p: Page) { echo(page: $p) }",
         {{"p", {{"size", nullptr}}}},
         "Variable \"$p\" got invalid value {\"size\":null}; At \"size\": Expected non-nullable "
         "type \"Int!\" not to be null."},
        {"query ($p: Page) { echo(page: $p) }",
         {{"p", 5}},
         "Variable \"$p\" got invalid value 5; Expected type \"Page\" to be an object."},
        {"query ($n: [[Int!]]) { echo(nested: $n) }",
         {{"n", {{1, nullptr}}}},
         "Variable \"$n\" got invalid value [[1,null]]; At \"[0][1]\": Expected non-nullable type "
         "\"Int!\" not to be null."},
        {"query ($f: ClassFilter) { echo(filter: $f) }",
         {{"f", {{"roles", {"STUDENT", 1}}}}},
         "Variable \"$f\" got invalid value {\"roles\":[\"STUDENT\",1]}; At \"roles[1]\": Enum "
         "\"Role\" cannot "
         "represent non-string value: 1."},
    };
    for (const auto& [query, variables, message] : cases) {
        const ordered_json response = run(query, variables);
        EXPECT_FALSE(response.contains("data")) << query;
        ASSERT_EQ(response["errors"].size(), 1U) << response.dump();
        EXPECT_EQ(response["errors"][0]["message"], message);
        EXPECT_EQ(response["errors"][0]["extensions"]["code"], "BAD_USER_INPUT");
        EXPECT_EQ(response["errors"][0]["locations"][0]["column"], 8) << query;
    }
}

// With yes=true and no left at its default false, id is skipped, name is not included, G is
// included and the Student fragment stays, giving __typename and grade. With yes=false and no=true
// the selection flips to id and name. count and flag are always dropped by their literal
// conditions.
TEST_F(ExecutorTest, SkipsAndIncludesByLiteralsAndVariables) {
    const std::string query = R"(query ($yes: Boolean!, $no: Boolean = false) {
        me { id @skip(if: $yes) name @include(if: $no) ...G @include(if: $yes) ... on Student @skip(if: $no) { grade } }
        count @skip(if: true)
        flag @include(if: false)
    }
    fragment G on Person { __typename })";
    EXPECT_EQ(run(query, {{"yes", true}}).dump(),
              R"({"data":{"me":{"__typename":"Student","grade":7}}})");
    EXPECT_EQ(run(query, {{"yes", false}, {"no", true}}).dump(),
              R"({"data":{"me":{"id":"s1","name":"An"}}})");
}

// Each non-null violation nulls the nearest nullable parent. Student.name being null makes student
// null. A null item in the non-null ids list makes the whole of ids null, and the error path ends
// at index 1. The bad enum item BOSS nulls only its own list slot. Strings are not converted to
// Int or Float. Errors appear in selection order, each located at its field, and me still
// resolves.
TEST_F(ExecutorTest, PropagatesNullToTheNearestNullableParent) {
    returns("student", json{{"id", "s9"}, {"name", nullptr}});
    returns("ids", json{"a", nullptr});
    returns("roles", json{"STUDENT", "BOSS"});
    returns("count", json("x"));
    returns("ratio", json("1.5"));
    expect_response("{ student(id: 1) { id name } ids roles count ratio me { id } }", R"({
        "errors": [
          {"message": "Cannot return null for non-nullable field Student.name.",
           "locations": [{"line": 1, "column": 23}], "path": ["student", "name"]},
          {"message": "Cannot return null for non-nullable field Query.ids.",
           "locations": [{"line": 1, "column": 30}], "path": ["ids", 1]},
          {"message": "Enum \"Role\" cannot represent value: \"BOSS\"",
           "locations": [{"line": 1, "column": 34}], "path": ["roles", 1]},
          {"message": "Int cannot represent non-integer value: \"x\"",
           "locations": [{"line": 1, "column": 40}], "path": ["count"]},
          {"message": "Float cannot represent non numeric value: \"1.5\"",
           "locations": [{"line": 1, "column": 46}], "path": ["ratio"]}],
        "data": {"student": null, "ids": null, "roles": ["STUDENT", null], "count": null, "ratio": null,
                 "me": {"id": "s1"}}})");

    // flag is non-null at the root, so there is no nullable parent left and the whole of data
    // becomes null.
    returns("flag", json(nullptr));
    expect_response("{ me { id } flag }", R"({
        "errors": [{"message": "Cannot return null for non-nullable field Query.flag.",
                    "locations": [{"line": 1, "column": 13}], "path": ["flag"]}],
        "data": null})");

    // The missing non-null Teacher.name nulls the entire data object, so teacher, the list item
    // and classes provide no nullable parent. The error path includes the list index 0.
    room_.classes = json::array({{{"id", "c1"}, {"title", "Toán"}, {"teacher", {{"id", "t1"}}}}});
    expect_response("{ classes { teacher { name } } }", R"({
        "errors": [{"message": "Cannot return null for non-nullable field Teacher.name.",
                    "locations": [{"line": 1, "column": 23}], "path": ["classes", 0, "teacher", "name"]}],
        "data": null})");
}

// A FieldError keeps its message and extensions verbatim, its path uses the alias s, and the
// sibling field me is unaffected.
TEST_F(ExecutorTest, ReportsResolverRefusalsWithTheirExtensions) {
    returns("student", FieldError{"Bạn không thuộc lớp này",
                                  {{"code", "FORBIDDEN"}, {"reason", "ROOM_FORBIDDEN"}}});
    expect_response("{ me { id } s: student(id: \"s2\") { id } }", R"({
        "errors": [{"message": "Bạn không thuộc lớp này", "locations": [{"line": 1, "column": 13}],
                    "path": ["s"], "extensions": {"code": "FORBIDDEN", "reason": "ROOM_FORBIDDEN"}}],
        "data": {"me": {"id": "s1"}, "s": null}})");

    // A thrown exception is reported as a generic internal error with code INTERNAL; the exception
    // text does not appear in the response.
    executor_.resolve("Query", "count", [](const ResolveInfo&, Classroom&) -> FieldResult {
        throw std::runtime_error("database is gone");
    });
    expect_response("{ count }", R"({
        "errors": [{"message": "Internal server error.", "locations": [{"line": 1, "column": 3}],
                    "path": ["count"], "extensions": {"code": "INTERNAL"}}],
        "data": {"count": null}})");
}

// me lacks a __typename, so the abstract type Person cannot pick an object type. A string where a
// list is expected fails too. Both fields become null while the other field still reports its own
// error.
TEST_F(ExecutorTest, ReportsValuesThatDoNotFitTheirTypes) {
    room_.me = json{{"id", "x"}, {"name", "no type"}};
    returns("ids", json("not a list"));
    expect_response("{ me { id } ids }", R"({
        "errors": [
          {"message": "Abstract type \"Person\" must resolve to an object type at runtime for field \"Query.me\"; give the object a \"__typename\" of one of its object types.",
           "locations": [{"line": 1, "column": 3}], "path": ["me"]},
          {"message": "Expected a list for field \"Query.ids\".", "locations": [{"line": 1, "column": 13}],
           "path": ["ids"]}],
        "data": {"me": null, "ids": null}})");
    // On output the ID 12 is serialized as the string "12", and anything passes its nested object
    // through unchanged.
    returns("student", json{{"id", 12}});
    returns("anything", json{{"free", {1, 2}}});
    expect_response("{ student(id: 1) { id } anything }",
                    R"({"data": {"student": {"id": "12"}, "anything": {"free": [1, 2]}}})");
}

// A resolver below a list runs once per item, in order. Its path uses the alias at and the item
// index, and its parent is that item's JSON object, which supplies the id recorded in calls.
TEST_F(ExecutorTest, GivesNestedResolversTheirParentPathAndContext) {
    room_.classes =
        json::array({{{"id", "c1"}, {"title", "Toán"}}, {{"id", "c2"}, {"title", "Văn"}}});
    executor_.resolve(
        "Class", "startsAt", [](const ResolveInfo& info, Classroom& room) -> FieldResult {
            room.calls.push_back(std::string(info.type_name) + "." + std::string(info.field_name) +
                                 " " + info.path.dump() + " " +
                                 info.parent.at("id").get<std::string>());
            return "2024-05-01T07:00:00+07:00";
        });
    expect_response("{ classes { at: startsAt } }", R"({"data": {"classes": [
        {"at": "2024-05-01T07:00:00+07:00"}, {"at": "2024-05-01T07:00:00+07:00"}]}})");
    EXPECT_EQ(room_.calls, (std::vector<std::string>{R"(Class.startsAt ["classes",0,"at"] c1)",
                                                     R"(Class.startsAt ["classes",1,"at"] c2)"}));
}

// $n is declared as a nullable Int with a default, but the explicit null sent for it overrides
// that default and then reaches the non-null page.size. The fault is found while the field runs,
// so it becomes a field error at echo (column 23) with echo null, not a request-wide refusal.
TEST_F(ExecutorTest, RunsArgumentErrorsAsFieldErrors) {
    expect_response("query ($n: Int = 1) { echo(page: {size: $n}) }", R"({
        "errors": [{"message": "Variable \"$n\" of non-null type \"Int!\" must not be null.",
                    "locations": [{"line": 1, "column": 23}], "path": ["echo"]}],
        "data": {"echo": null}})",
                    {{"n", nullptr}});
}

// Mutation fields run one after another, so c sees join's entry, while a keeps the one-entry list
// it returned at that moment. The integer classId 5 arrives in the resolver as a string, since
// get<std::string> succeeds.
TEST_F(ExecutorTest, RunsMutationFieldsInOrder) {
    const ordered_json response =
        run(R"(mutation { a: log(entry: "1") b: join(classId: 5) c: log(entry: "2") })");
    EXPECT_EQ(response.dump(),
              R"({"data":{"a":["log 1"],"b":true,"c":["log 1","join 5","log 2"]}})");
}

// operationName selects among several operations. Without a name, a document with more than one
// operation is refused. A name that matches nothing is refused even when the document holds a
// single anonymous operation. Refusals carry no data key.
TEST_F(ExecutorTest, ChoosesTheOperationByName) {
    const std::string document =
        "query A { count } query B { flag } mutation C { join(classId: 1) }";
    returns("flag", json(true));
    EXPECT_EQ(run(document, json::object(), "B").dump(), R"({"data":{"flag":true}})");
    EXPECT_EQ(run(document, json::object(), "C").dump(), R"({"data":{"join":true}})");
    const std::pair<std::optional<std::string>, std::string> refusals[] = {
        {std::nullopt, "Must provide operation name if query contains multiple operations."},
        {"D", "Unknown operation named \"D\"."},
    };
    for (const auto& [name, message] : refusals) {
        const ordered_json response = run(document, json::object(), name);
        EXPECT_FALSE(response.contains("data"));
        EXPECT_EQ(response["errors"][0]["message"], message);
    }
    EXPECT_EQ(run("{ count }", json::object(), "Q")["errors"][0]["message"],
              "Unknown operation named \"Q\".");
}

// A syntax error, an unknown field and a subscription operation are each answered with an error
// that has a code and a location, and no data key.
TEST_F(ExecutorTest, AnswersDocumentsThatCannotRunWithErrorsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"{ count", "GRAPHQL_PARSE_FAILED"},
        {"{ nothing }", "GRAPHQL_VALIDATION_FAILED"},
        {"subscription { count }", "GRAPHQL_VALIDATION_FAILED"},
    };
    for (const auto& [query, code] : cases) {
        const ordered_json response = run(query);
        EXPECT_FALSE(response.contains("data")) << query;
        EXPECT_EQ(response["errors"][0]["extensions"]["code"], code) << query;
        EXPECT_TRUE(response["errors"][0].contains("locations")) << query;
    }
}

// One hundred aliased title fields on each of max_resolved_fields/100 + 1 classes always need more
// than max_resolved_fields resolutions. For example, a cap of 250 gives 3 classes and 300 fields.
// The request ends with data null and a single error.
TEST_F(ExecutorTest, StopsARequestThatWouldResolveTooManyFields) {
    constexpr std::size_t aliases = 100;
    std::string query = "{ classes {";
    for (std::size_t i = 0; i < aliases; ++i) query += " t" + std::to_string(i) + ": title";
    query += " } }";
    room_.classes = json::array();
    for (std::size_t i = 0; i <= max_resolved_fields / aliases; ++i)
        room_.classes.push_back({{"title", "t"}});
    const ordered_json response = run(query);
    EXPECT_TRUE(response["data"].is_null());
    ASSERT_EQ(response["errors"].size(), 1U);
    EXPECT_EQ(response["errors"][0]["message"],
              "The request needs more work than one answer may take.");
}

// The problems come back in registration order. Query.count is valid and gives nothing.
// Query.missing does not exist. Person.id is refused because Person is not an object type, even
// though it declares id.
TEST(Executor, ListsResolversForFieldsTheSchemaDoesNotHave) {
    Executor<int> executor(testing::school_schema());
    const auto nothing = [](const ResolveInfo&, int&) -> FieldResult { return nullptr; };
    executor.resolve("Query", "count", nothing);
    executor.resolve("Query", "missing", nothing);
    executor.resolve("Person", "id", nothing);
    EXPECT_EQ(executor.registration_problems(),
              (std::vector<std::string>{"No field \"missing\" on object type \"Query\".",
                                        "No field \"id\" on object type \"Person\"."}));
}

// parse_request returns either a Request or a refusal message. A null variables becomes an empty
// object, and a null operationName becomes nullopt.
TEST(ParseRequest, AcceptsOnlyWellFormedBodies) {
    const auto request =
        parse_request({{"query", "{ a }"}, {"variables", {{"x", 1}}}, {"operationName", "Q"}});
    ASSERT_TRUE(std::holds_alternative<Request>(request));
    EXPECT_EQ(std::get<Request>(request).query, "{ a }");
    EXPECT_EQ(std::get<Request>(request).variables, (json{{"x", 1}}));
    EXPECT_EQ(std::get<Request>(request).operation_name, "Q");

    const auto minimal =
        parse_request({{"query", "{ a }"}, {"variables", nullptr}, {"operationName", nullptr}});
    ASSERT_TRUE(std::holds_alternative<Request>(minimal));
    EXPECT_EQ(std::get<Request>(minimal).variables, json::object());
    EXPECT_FALSE(std::get<Request>(minimal).operation_name.has_value());

    // The body must be an object, query must be a string, variables must be an object (an array or
    // a JSON-encoded string is refused), and operationName must be a string.
    const std::pair<json, std::string> refusals[] = {
        {json::array({1}), "The request body must be a JSON object."},
        {json("{ a }"), "The request body must be a JSON object."},
        {json::object(), "The request needs a \"query\" string."},
        {{{"query", 5}}, "The request needs a \"query\" string."},
        {{{"query", "{ a }"}, {"variables", json::array()}},
         "\"variables\" must be a JSON object."},
        {{{"query", "{ a }"}, {"variables", "{}"}}, "\"variables\" must be a JSON object."},
        {{{"query", "{ a }"}, {"operationName", 1}}, "\"operationName\" must be a string."},
    };
    for (const auto& [body, message] : refusals) {
        const auto result = parse_request(body);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << body.dump();
        EXPECT_EQ(std::get<std::string>(result), message);
    }
}

// Variables as deep as a request body can carry; built by the library's own (looping) reader.
TEST(ParseRequest, RefusesVariablesNestedPastTheBoundWithoutWalkingThemRecursively) {
    // Places depth nested arrays under variables.v. Parsing this body needs the library's own
    // parser, so the depth check in parse_request is what is being tested.
    const auto body_with = [](std::size_t depth) {
        return json::parse(R"({"query":"{ a }","variables":{"v":)" + std::string(depth, '[') +
                           std::string(depth, ']') + "}}");
    };
    const auto levels = static_cast<std::size_t>(max_nesting_depth);
    // One level below max_nesting_depth is accepted, while exactly that depth and a far larger one
    // are both refused with the same message.
    EXPECT_TRUE(std::holds_alternative<Request>(parse_request(body_with(levels - 1))));
    for (const std::size_t depth : {levels, std::size_t{200'000}}) {
        const auto refused = parse_request(body_with(depth));
        ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << depth;
        EXPECT_EQ(std::get<std::string>(refused), "\"variables\" are nested too deeply.");
    }
}

}  // namespace
}  // namespace veltra::server::graphql
