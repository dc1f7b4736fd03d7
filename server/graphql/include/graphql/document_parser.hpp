#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

#include "graphql/ast.hpp"
#include "graphql/error.hpp"

namespace veltra::server::graphql {

// Bounds that keep hostile documents from costing more than a real client's ever would.
inline constexpr std::size_t max_document_bytes = std::size_t{256} * 1024;
inline constexpr int max_nesting_depth = 64;
inline constexpr std::size_t max_definitions = 1000;

// Parses an executable document (operations and fragments). A syntax error, or a document over
// one of the limits above, comes back as an Error with its location.
std::variant<Document, Error> parse_document(std::string_view text);

}  // namespace veltra::server::graphql
