#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "graphql/ast.hpp"
#include "graphql/error.hpp"

namespace veltra::server::graphql {

enum class TypeKind : std::uint8_t { scalar, object, interface, union_, enum_, input_object };

// An argument of a field or a field of an input object.
struct InputValueDef {
    std::string name;
    TypeRef type;
    std::optional<Value> default_value;  // checked against `type` when the schema is built
};

struct FieldDef {
    std::string name;
    TypeRef type;
    std::vector<InputValueDef> arguments;

    const InputValueDef* argument(std::string_view wanted) const;
};

struct TypeDef {
    std::string name;
    TypeKind kind = TypeKind::scalar;
    Location location;
    std::vector<FieldDef> fields;             // object and interface
    std::vector<std::string> interfaces;      // object and interface
    std::vector<std::string> members;         // union
    std::vector<std::string> enum_values;     // enum
    std::vector<InputValueDef> input_fields;  // input object
    std::vector<std::string> possible_types;  // union and interface: the object types

    const FieldDef* field(std::string_view wanted) const;
    const InputValueDef* input_field(std::string_view wanted) const;
    bool has_enum_value(std::string_view wanted) const;
    bool is_composite() const;
    bool is_abstract() const { return kind == TypeKind::interface || kind == TypeKind::union_; }
    bool is_input() const;
    bool is_leaf() const { return kind == TypeKind::scalar || kind == TypeKind::enum_; }
};

// Lets maps keyed by std::string be searched with a std::string_view, without a copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
};

class Schema {
  public:
    const TypeDef* type(std::string_view name) const;
    const TypeDef* query_type() const { return type(query_); }
    const TypeDef* mutation_type() const { return mutation_.empty() ? nullptr : type(mutation_); }
    // Whether an object of type `object` can appear where type `type` is expected.
    bool is_possible(const TypeDef& type, const TypeDef& object) const;

  private:
    friend std::variant<Schema, Error> parse_schema(std::string_view sdl);

    std::vector<TypeDef> types_;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
    std::string query_ = "Query";
    std::string mutation_;
};

// Parses schema definition language and checks that it describes a complete schema: every
// named type exists and fits its position, defaults fit their types, and a query type exists.
// Directives are read and ignored; the built-in scalars Int, Float, String, Boolean and ID
// are always present.
std::variant<Schema, Error> parse_schema(std::string_view sdl);

}  // namespace veltra::server::graphql
