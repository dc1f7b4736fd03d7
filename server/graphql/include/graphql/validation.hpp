#pragma once

#include <vector>

#include "graphql/ast.hpp"
#include "graphql/error.hpp"
#include "graphql/schema.hpp"

namespace veltra::server::graphql {

// Checks an executable document against the schema. An empty list means every operation in it
// may be executed; otherwise each error names the problem and where it is.
std::vector<Error> validate(const Schema& schema, const Document& document);

}  // namespace veltra::server::graphql
