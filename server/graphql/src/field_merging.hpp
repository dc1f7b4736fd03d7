#pragma once

#include <vector>

#include "graphql/ast.hpp"
#include "graphql/error.hpp"
#include "graphql/schema.hpp"

namespace veltra::server::graphql {

// The rule that fields answering under one response key must be the same field with the same
// arguments (unless they can never apply to the same object) and give values of the same shape.
// Runs on documents that passed every other rule: their fields, fragments and nesting are sound.
std::vector<Error> check_field_merging(const Schema& schema, const Document& document);

}  // namespace veltra::server::graphql
