#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "graphql/ast.hpp"
#include "graphql/schema.hpp"

namespace veltra::server::graphql {

struct Coerced {
    std::optional<nlohmann::json> value;  // none: a variable that has no runtime value
    std::string error;                    // set when the value does not fit the type

    bool ok() const { return error.empty(); }
};

// Coerces a literal from a document or schema to `type`. With `variables` null (validation),
// variables are accepted as they are (giving null); otherwise they are looked up there.
Coerced coerce_literal(const Schema& schema, const Value& literal, TypeUse type,
                       const nlohmann::json* variables);

// Coerces a variable's JSON value to `type`; errors name the place inside the value.
Coerced coerce_variable(const Schema& schema, const nlohmann::json& value, TypeUse type);

// A JSON value as the named scalar: Int, Float, String, Boolean and ID by their rules, any
// other scalar as it is. Used for variables and for the values resolvers return.
Coerced coerce_scalar(std::string_view scalar, const nlohmann::json& value);

// A literal written back as GraphQL text, for messages.
std::string print_value(const Value& value);

}  // namespace veltra::server::graphql
