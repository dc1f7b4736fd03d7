#pragma once

#include <cstddef>
#include <vector>

#include "graphql/ast.hpp"
#include "graphql/error.hpp"
#include "graphql/schema.hpp"

namespace veltra::server::graphql {

// Fields one operation may select once its fragments are expanded: far above the app's largest
// documents, far below what fragments spread into each other can multiply to.
inline constexpr std::size_t max_selected_fields = 5000;

// Checks an executable document against the schema. An empty list means every operation in it
// may be executed; otherwise each error names the problem and where it is.
std::vector<Error> validate(const Schema& schema, const Document& document);

}  // namespace veltra::server::graphql
