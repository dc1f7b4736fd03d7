#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphql/error.hpp"

namespace veltra::server::graphql {

// A type as written in a document or schema: a named type inside list and non-null wrappers.
enum class Wrapper : std::uint8_t { list, non_null };

// A non-owning view of a type reference, cheap to unwrap one level at a time.
struct TypeUse {
    std::string_view name;
    std::span<const Wrapper> wrappers;  // outermost first

    bool is_non_null() const { return !wrappers.empty() && wrappers.front() == Wrapper::non_null; }
    bool is_list() const { return !wrappers.empty() && wrappers.front() == Wrapper::list; }
    bool is_named() const { return wrappers.empty(); }
    TypeUse unwrapped() const { return {name, wrappers.subspan(1)}; }
    TypeUse nullable() const { return is_non_null() ? unwrapped() : *this; }
    std::string to_string() const;
};

struct TypeRef {
    std::string name;
    std::vector<Wrapper> wrappers;  // outermost first
    Location location;

    TypeUse use() const { return {name, wrappers}; }
};

struct ObjectField;

// A value literal; `text` holds the variable or enum name, the number as written, or the string.
struct Value {
    enum class Kind : std::uint8_t {
        variable,
        int_,
        float_,
        string,
        boolean,
        null,
        enum_,
        list,
        object
    };
    Kind kind = Kind::null;
    std::string text;
    bool boolean = false;
    std::vector<Value> items;
    std::vector<ObjectField> fields;
    Location location;
};

struct ObjectField {
    std::string name;
    Value value;
    Location location;
};

struct Argument {
    std::string name;
    Value value;
    Location location;
};

struct Directive {
    std::string name;
    std::vector<Argument> arguments;
    Location location;
};

struct Selection {
    enum class Kind : std::uint8_t { field, fragment_spread, inline_fragment };
    Kind kind = Kind::field;
    std::string alias;                          // field only; empty when none
    std::string name;                           // field name or spread fragment name
    std::optional<std::string> type_condition;  // inline fragment only
    std::vector<Argument> arguments;
    std::vector<Directive> directives;
    std::vector<Selection> selections;  // empty when the field has no selection set
    Location location;

    std::string_view response_key() const { return alias.empty() ? name : alias; }
};

struct VariableDefinition {
    std::string name;
    TypeRef type;
    std::optional<Value> default_value;
    std::vector<Directive> directives;
    Location location;
};

enum class OperationType : std::uint8_t { query, mutation, subscription };

struct Operation {
    OperationType type = OperationType::query;
    std::optional<std::string> name;
    std::vector<VariableDefinition> variables;
    std::vector<Directive> directives;
    std::vector<Selection> selections;
    Location location;
};

struct FragmentDefinition {
    std::string name;
    std::string type_condition;
    Location type_location;
    std::vector<Directive> directives;
    std::vector<Selection> selections;
    Location location;
};

struct Document {
    std::vector<Operation> operations;
    std::vector<FragmentDefinition> fragments;
    std::unordered_map<std::string, std::size_t> fragment_index;  // first definition of each name

    const FragmentDefinition* fragment(const std::string& name) const;
};

}  // namespace veltra::server::graphql
