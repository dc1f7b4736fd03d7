#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "graphql/schema.hpp"

namespace veltra::server::graphql {

// One GraphQL request as the HTTP layer received it.
struct Request {
    std::string query;
    nlohmann::json variables = nlohmann::json::object();
    std::optional<std::string> operation_name;
};

// Reads a request body {query, variables?, operationName?}; anything else gives the reason it
// is not a GraphQL request (the HTTP layer answers 400 with it). Variables nested deeper than
// `max_nesting_depth` are refused here, before anything walks them.
std::variant<Request, std::string> parse_request(const nlohmann::json& body);

// A field that could not be resolved: becomes an entry of "errors" at the field's path, e.g.
// {"FORBIDDEN refusal", {{"code", "FORBIDDEN"}, {"reason", "ROOM_FORBIDDEN"}}}.
struct FieldError {
    std::string message;
    nlohmann::json extensions;  // null or an object
};

// A resolved value. An object of an interface or union type names its concrete type in its
// "__typename" property.
using FieldResult = std::variant<nlohmann::json, FieldError>;

struct ResolveInfo {
    const nlohmann::json& parent;     // the object the field is read from (null for root fields)
    const nlohmann::json& arguments;  // coerced, with defaults; absent arguments are left out
    std::string_view type_name;       // the object type that owns the field
    std::string_view field_name;
    const nlohmann::json& path;  // the response path of the field
};

// Bounds the work one request may cause, whatever the resolvers return.
inline constexpr std::size_t max_resolved_fields = 200'000;

// The untyped core of Executor: resolvers see the per-request context as an opaque pointer.
class ExecutionEngine {
  public:
    using Resolver = std::function<FieldResult(const ResolveInfo&, void* context)>;

    explicit ExecutionEngine(Schema schema) : schema_(std::move(schema)) {}
    ExecutionEngine(const ExecutionEngine&) = delete;
    ExecutionEngine& operator=(const ExecutionEngine&) = delete;
    ExecutionEngine(ExecutionEngine&&) = default;
    ExecutionEngine& operator=(ExecutionEngine&&) = default;
    ~ExecutionEngine() = default;

    void resolve(std::string_view type, std::string_view field, Resolver resolver);
    const std::vector<std::string>& registration_problems() const { return problems_; }
    const Schema& schema() const { return schema_; }
    nlohmann::ordered_json execute(const Request& request, void* context) const;

  private:
    Schema schema_;
    std::unordered_map<const FieldDef*, Resolver> resolvers_;
    std::vector<std::string> problems_;
};

// Runs requests against a schema. Fields with a registered resolver call it; any other field
// reads the property of the same name from its parent JSON object. The response holds exactly
// the selected fields, in selection order, under their aliases.
template <class Context>
class Executor {
  public:
    using Resolver = std::function<FieldResult(const ResolveInfo&, Context&)>;

    explicit Executor(Schema schema) : engine_(std::move(schema)) {}

    // Registers the resolver of an object type's field. A type or field the schema does not
    // have is listed in registration_problems() (checked once at start-up).
    void resolve(std::string_view type, std::string_view field, Resolver resolver) {
        engine_.resolve(type, field,
                        [resolver = std::move(resolver)](const ResolveInfo& info, void* context) {
                            return resolver(info, *static_cast<Context*>(context));
                        });
    }

    const std::vector<std::string>& registration_problems() const {
        return engine_.registration_problems();
    }
    const Schema& schema() const { return engine_.schema(); }

    // The response {"data", "errors"} for one request, its objects' keys in selection order. A
    // request that cannot run (syntax, validation, operation choice, variable values) answers
    // {"errors"} without "data".
    nlohmann::ordered_json execute(const Request& request, Context& context) const {
        return engine_.execute(request, &context);
    }

  private:
    ExecutionEngine engine_;
};

}  // namespace veltra::server::graphql
