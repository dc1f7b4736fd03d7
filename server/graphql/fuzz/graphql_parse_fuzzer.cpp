// Feeds arbitrary bytes through parsing, validation and execution against a small schema. Any
// input must end in a response or an error value: never a crash, a hang or unbounded recursion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphql/document_parser.hpp"
#include "graphql/executor.hpp"
#include "graphql/validation.hpp"

namespace {

using namespace veltra::server::graphql;

constexpr std::string_view fuzz_sdl = R"(
  scalar DateTime
  enum Role { STUDENT TEACHER }
  interface Person { id: ID! name: String! friends: [Person!] }
  type Student implements Person { id: ID! name: String! friends: [Person!] grade: Int }
  type Teacher implements Person { id: ID! name: String! friends: [Person!] }
  union Member = Student | Teacher
  input Filter { role: Role = STUDENT, limit: Int = 10, next: Filter, tags: [String!] }
  type Query {
    me: Person
    members(filter: Filter, ids: [ID!], when: DateTime): [Member!]!
    echo(i: Int, f: Float, s: String, b: Boolean!): String
  }
  type Mutation { join(id: ID!): Boolean! }
)";

const Executor<int>& executor() {
    static const Executor<int> instance = [] {
        Executor<int> built(std::get<Schema>(parse_schema(fuzz_sdl)));
        const nlohmann::json student = {{"__typename", "Student"},
                                        {"id", "s1"},
                                        {"name", "An"},
                                        {"grade", 7},
                                        {"friends", {{{"__typename", "Teacher"}, {"id", "t1"}}}}};
        built.resolve("Query", "me",
                      [student](const ResolveInfo&, int&) -> FieldResult { return student; });
        built.resolve("Query", "members", [student](const ResolveInfo&, int&) -> FieldResult {
            return nlohmann::json::array({student, student});
        });
        built.resolve("Query", "echo", [](const ResolveInfo& info, int&) -> FieldResult {
            return info.arguments.dump();
        });
        return built;
    }();
    return instance;
}

}  // namespace

// The input is the document, optionally followed by a NUL byte and the variables as JSON. Both
// go through the request reader, as a request body's members would.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = input.substr(0, input.find('\0'));
    nlohmann::json body = {{"query", std::string(text)}};
    if (text.size() < input.size()) {
        auto variables = nlohmann::json::parse(input.substr(text.size() + 1), nullptr, false);
        if (!variables.is_discarded()) body["variables"] = std::move(variables);
    }
    const auto request = parse_request(body);
    const auto* read = std::get_if<Request>(&request);
    if (read == nullptr) return 0;
    const auto document = parse_document(text);
    if (const auto* parsed = std::get_if<Document>(&document)) {
        validate(executor().schema(), *parsed);
        int context = 0;
        executor().execute(*read, context).dump();
    }
    return 0;
}
