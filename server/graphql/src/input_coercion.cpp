/*
 * Converts GraphQL input values into JSON that fits a schema input type, from two sources:
 * literals written in a document or schema default, and JSON given as variable values. Both paths
 * go through Coercion. It checks null against non-null, then drops the non-null wrapper, wraps a
 * lone item in a one-element list where a list is expected, looks up the named type and dispatches
 * to scalar, enum or input-object handling. Input objects reject unknown keys first, then walk the
 * type's declared fields and fill in defaults through missing_field. Built-in scalars follow fixed
 * rules, other scalars pass through as JSON, and every nested step adds one to a depth capped by
 * max_nesting_depth.
 */
#include "input_coercion.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "graphql/document_parser.hpp"

namespace veltra::server::graphql {
namespace {

using json = nlohmann::json;

// Int bounds are held as doubles so that JSON numbers read as double compare directly; both limits
// are exactly representable.
constexpr double int_min = std::numeric_limits<std::int32_t>::min();
constexpr double int_max = std::numeric_limits<std::int32_t>::max();

// fail leaves value empty. Coerced::ok() looks only at error, so an empty value with no error
// means "absent", not failure.
Coerced fail(std::string message) {
    return Coerced{std::nullopt, std::move(message)};
}
Coerced ok(json value) {
    return Coerced{std::move(value), {}};
}

}  // namespace

// Int accepts whole JSON numbers within 32 bits, including floats: 3.0 gives 3, 3.5 fails as
// non-integer, and 2147483648 fails as out of range. Float accepts any finite number. ID keeps
// strings as they are and turns integers into their decimal text, so 42 becomes "42".
Coerced coerce_scalar(std::string_view scalar, const json& value) {
    if (scalar == "Int") {
        if (value.is_number_integer() || value.is_number_float()) {
            const double number = value.get<double>();
            if (std::trunc(number) != number) {
                return fail("Int cannot represent non-integer value: " + value.dump());
            }
            if (number < int_min || number > int_max) {
                return fail("Int cannot represent non 32-bit signed integer value: " +
                            value.dump());
            }
            return ok(static_cast<std::int64_t>(number));
        }
        return fail("Int cannot represent non-integer value: " + value.dump());
    }
    if (scalar == "Float") {
        if (value.is_number() && std::isfinite(value.get<double>())) return ok(value.get<double>());
        return fail("Float cannot represent non numeric value: " + value.dump());
    }
    if (scalar == "String") {
        if (value.is_string()) return ok(value);
        return fail("String cannot represent a non string value: " + value.dump());
    }
    if (scalar == "Boolean") {
        if (value.is_boolean()) return ok(value);
        return fail("Boolean cannot represent a non boolean value: " + value.dump());
    }
    if (scalar == "ID") {
        if (value.is_string()) return ok(value);
        if (value.is_number_integer()) return ok(value.dump());
        return fail("ID cannot represent value: " + value.dump());
    }
    // Any other name, custom scalars included, passes the JSON through unchanged.
    return ok(value);
}

namespace {

// Declared ahead because scalar_from_literal, defined first, falls back to it for custom scalars.
json literal_to_json(const Value& literal, const json* variables);

// Literal counterpart of coerce_scalar, working on the token text the parser kept. Int needs an
// int token that from_chars reads completely and that fits in 32 bits: "7" gives 7, while
// "9999999999" parses but fails the range check. Float accepts int or float tokens, so 1 becomes
// 1.0. ID accepts string or int tokens and keeps the text, so 42 becomes "42".
Coerced scalar_from_literal(std::string_view scalar, const Value& literal, const json* variables) {
    const bool is_int = literal.kind == Value::Kind::int_;
    if (scalar == "Int") {
        std::int64_t number = 0;
        const char* end = literal.text.data() + literal.text.size();
        if (is_int && std::from_chars(literal.text.data(), end, number).ptr == end &&
            number >= static_cast<std::int64_t>(int_min) &&
            number <= static_cast<std::int64_t>(int_max)) {
            return ok(number);
        }
        return fail(is_int ? "Int cannot represent non 32-bit signed integer value: " + literal.text
                           : "Int cannot represent non-integer value: " + print_value(literal));
    }
    if (scalar == "Float") {
        if (is_int || literal.kind == Value::Kind::float_) {
            const double number = std::strtod(literal.text.c_str(), nullptr);
            // strtod turns an overflowing token such as 1e999 into infinity, which isfinite
            // rejects.
            if (std::isfinite(number)) return ok(number);
        }
        return fail("Float cannot represent non numeric value: " + print_value(literal));
    }
    if (scalar == "String") {
        if (literal.kind == Value::Kind::string) return ok(literal.text);
        return fail("String cannot represent a non string value: " + print_value(literal));
    }
    if (scalar == "Boolean") {
        if (literal.kind == Value::Kind::boolean) return ok(literal.boolean);
        return fail("Boolean cannot represent a non boolean value: " + print_value(literal));
    }
    if (scalar == "ID") {
        if (literal.kind == Value::Kind::string || is_int) return ok(literal.text);
        return fail("ID cannot represent a non-string and non-integer value: " +
                    print_value(literal));
    }
    // A custom scalar's value is its literal converted to JSON, with any variables inside replaced
    // by their values.
    return ok(literal_to_json(literal, variables));
}

// A literal for a custom scalar, as JSON; variables inside take their runtime values.
json literal_to_json(const Value& literal, const json* variables) {
    switch (literal.kind) {
        case Value::Kind::variable: {
            // A variable with no available value, because there is no map during validation or the
            // variable was not supplied, becomes JSON null.
            if (variables == nullptr || !variables->contains(literal.text)) return nullptr;
            return variables->at(literal.text);
        }
        case Value::Kind::int_: {
            std::int64_t number = 0;
            const char* end = literal.text.data() + literal.text.size();
            // An integer token that from_chars reads completely becomes a JSON integer; otherwise
            // the text is read as a double.
            if (std::from_chars(literal.text.data(), end, number).ptr == end) return number;
            return std::strtod(literal.text.c_str(), nullptr);
        }
        case Value::Kind::float_:
            return std::strtod(literal.text.c_str(), nullptr);
        case Value::Kind::string:
        // Enum tokens inside a custom scalar literal become plain strings.
        case Value::Kind::enum_:
            return literal.text;
        case Value::Kind::boolean:
            return literal.boolean;
        case Value::Kind::null:
            return nullptr;
        case Value::Kind::list: {
            json out = json::array();
            for (const Value& item : literal.items) out.push_back(literal_to_json(item, variables));
            return out;
        }
        case Value::Kind::object: {
            json out = json::object();
            for (const ObjectField& field : literal.fields) {
                out[field.name] = literal_to_json(field.value, variables);
            }
            return out;
        }
    }
    return nullptr;
}

// One coercion walk; `depth` stops input types whose defaults would refer to themselves forever.
class Coercion {
  public:
    // A null variables pointer selects validation mode: variables in literals give null instead of
    // being looked up.
    Coercion(const Schema& schema, const json* variables)
        : schema_(schema), variables_(variables) {}

    // Checks run in this order: depth cap, variables, null, then the non-null wrapper is dropped.
    // A non-list literal where a list is expected is coerced as one item and wrapped, so 5 for
    // [Int] gives [5]. The first failing item fails the whole list with that item's error.
    Coerced literal(const Value& value, TypeUse type, int depth) const {
        if (depth > max_nesting_depth) return fail("Input value is nested too deeply.");
        if (value.kind == Value::Kind::variable) return variable(value, type);
        if (value.kind == Value::Kind::null) {
            if (type.is_non_null()) {
                return fail("Expected value of type \"" + type.to_string() + "\", found null.");
            }
            return ok(nullptr);
        }
        // The non-null wrapper matters only for the null check above; later steps see the nullable
        // type.
        type = type.nullable();
        if (type.is_list()) {
            const TypeUse item_type = type.unwrapped();
            if (value.kind != Value::Kind::list) {
                Coerced single = literal(value, item_type, depth + 1);
                // An item that is a variable with no runtime value becomes null inside the list.
                if (single.ok()) single.value = json::array({single.value.value_or(nullptr)});
                return single;
            }
            json out = json::array();
            for (const Value& item : value.items) {
                Coerced coerced = literal(item, item_type, depth + 1);
                if (!coerced.ok()) return coerced;
                out.push_back(coerced.value.value_or(nullptr));
            }
            return ok(std::move(out));
        }
        const TypeDef* named = schema_.type(type.name);
        if (named == nullptr) return fail("Unknown type \"" + std::string(type.name) + "\".");
        switch (named->kind) {
            case TypeKind::scalar:
                return scalar_from_literal(named->name, value, variables_);
            case TypeKind::enum_:
                // Only enum tokens can match. A string literal "RED" for an enum fails with the
                // non-enum message.
                if (value.kind == Value::Kind::enum_ && named->has_enum_value(value.text)) {
                    return ok(value.text);
                }
                if (value.kind == Value::Kind::enum_) {
                    return fail("Value \"" + value.text + "\" does not exist in \"" + named->name +
                                "\" enum.");
                }
                return fail("Enum \"" + named->name +
                            "\" cannot represent non-enum value: " + print_value(value) + ".");
            case TypeKind::input_object:
                return input_object_literal(value, *named, depth);
            default:
                return fail("Type \"" + named->name + "\" is not an input type.");
        }
    }

    // JSON counterpart of literal. where is the path inside the variable, with dotted field names
    // and [i] for list items, such as input.tags[2]. at prefixes it to errors. A scalar given
    // where a list is expected is wrapped the same way as for literals.
    Coerced variable_value(const json& value, TypeUse type, const std::string& where,
                           int depth) const {
        if (depth > max_nesting_depth) return fail("Input value is nested too deeply.");
        if (value.is_null()) {
            if (type.is_non_null()) {
                return fail(at(where) + "Expected non-nullable type \"" + type.to_string() +
                            "\" not to be null.");
            }
            return ok(nullptr);
        }
        type = type.nullable();
        if (type.is_list()) {
            const TypeUse item_type = type.unwrapped();
            if (!value.is_array()) {
                Coerced single = variable_value(value, item_type, where, depth + 1);
                if (single.ok()) single.value = json::array({*single.value});
                return single;
            }
            json out = json::array();
            for (std::size_t i = 0; i < value.size(); ++i) {
                Coerced coerced = variable_value(value[i], item_type,
                                                 where + "[" + std::to_string(i) + "]", depth + 1);
                if (!coerced.ok()) return coerced;
                out.push_back(std::move(*coerced.value));
            }
            return ok(std::move(out));
        }
        const TypeDef* named = schema_.type(type.name);
        if (named == nullptr) return fail("Unknown type \"" + std::string(type.name) + "\".");
        switch (named->kind) {
            case TypeKind::scalar: {
                Coerced coerced = coerce_scalar(named->name, value);
                // Scalar errors get the path prefix here, since coerce_scalar knows nothing of
                // paths.
                if (!coerced.ok()) coerced.error = at(where) + coerced.error;
                return coerced;
            }
            case TypeKind::enum_:
                // Enum values arrive as JSON strings, unlike literals, where they must be enum
                // tokens.
                if (value.is_string() && named->has_enum_value(value.get<std::string>()))
                    return ok(value);
                if (value.is_string()) {
                    return fail(at(where) + "Value " + value.dump() + " does not exist in \"" +
                                named->name + "\" enum.");
                }
                return fail(at(where) + "Enum \"" + named->name +
                            "\" cannot represent non-string value: " + value.dump() + ".");
            case TypeKind::input_object:
                return input_object_json(value, *named, where, depth);
            default:
                return fail("Type \"" + named->name + "\" is not an input type.");
        }
    }

  private:
    // An empty path, meaning the top of the variable, gives no prefix.
    static std::string at(const std::string& where) {
        return where.empty() ? std::string() : "At \"" + where + "\": ";
    }

    // A variable missing from the map returns neither a value nor an error. Callers treat that as
    // "not given", so an input-object field then falls back to its default. A variable present as
    // null fails only for a non-null type.
    Coerced variable(const Value& value, TypeUse type) const {
        if (variables_ == nullptr)
            return ok(nullptr);  // validation: checked against the definition
        const auto found = variables_->find(value.text);
        if (found == variables_->end()) return Coerced{};
        if (found->is_null() && type.is_non_null()) {
            return fail("Variable \"$" + value.text + "\" of non-null type \"" + type.to_string() +
                        "\" must not be null.");
        }
        return ok(*found);
    }

    // A field that was not given: its default, else absent unless it is required.
    Coerced missing_field(const InputValueDef& field, const TypeDef& owner, int depth) const {
        if (field.default_value) return literal(*field.default_value, field.type.use(), depth + 1);
        if (field.type.use().is_non_null()) {
            return fail("Field \"" + owner.name + "." + field.name + "\" of required type \"" +
                        field.type.use().to_string() + "\" was not provided.");
        }
        return Coerced{};
    }

    // Unknown field names are rejected before any value is coerced, so that error wins over errors
    // in individual values. The type's declared fields are then walked, each matched by linear
    // search; if a name repeats, the first occurrence is used.
    Coerced input_object_literal(const Value& value, const TypeDef& type, int depth) const {
        if (value.kind != Value::Kind::object) {
            return fail("Expected value of type \"" + type.name + "\", found " +
                        print_value(value) + ".");
        }
        for (const ObjectField& given : value.fields) {
            if (type.input_field(given.name) == nullptr) {
                return fail("Field \"" + given.name + "\" is not defined by type \"" + type.name +
                            "\".");
            }
        }
        json out = json::object();
        for (const InputValueDef& field : type.input_fields) {
            const ObjectField* given = nullptr;
            for (const ObjectField& candidate : value.fields) {
                if (candidate.name == field.name) {
                    given = &candidate;
                    break;
                }
            }
            Coerced coerced =
                given != nullptr ? literal(given->value, field.type.use(), depth + 1) : Coerced{};
            // A field given as a variable with no runtime value counts as not given, so {a: $x}
            // with $x unsupplied takes a's default.
            if (coerced.ok() && !coerced.value) coerced = missing_field(field, type, depth);
            if (!coerced.ok()) return coerced;
            if (coerced.value) out[field.name] = std::move(*coerced.value);
        }
        return ok(std::move(out));
    }

    // Same steps for JSON. Field paths extend where: at the top the path is just the field name,
    // otherwise it is where.field.
    Coerced input_object_json(const json& value, const TypeDef& type, const std::string& where,
                              int depth) const {
        if (!value.is_object()) {
            return fail(at(where) + "Expected type \"" + type.name + "\" to be an object.");
        }
        for (const auto& [key, unused] : value.items()) {
            if (type.input_field(key) == nullptr) {
                return fail(at(where) + "Field \"" + key + "\" is not defined by type \"" +
                            type.name + "\".");
            }
        }
        json out = json::object();
        for (const InputValueDef& field : type.input_fields) {
            const auto given = value.find(field.name);
            Coerced coerced =
                given != value.end()
                    ? variable_value(*given, field.type.use(),
                                     where.empty() ? field.name : where + "." + field.name,
                                     depth + 1)
                    : missing_field(field, type, depth);
            if (!coerced.ok()) {
                // Errors from missing_field carry no path, so the object's path is added here;
                // errors from variable_value already include one.
                if (given == value.end()) coerced.error = at(where) + coerced.error;
                return coerced;
            }
            if (coerced.value) out[field.name] = std::move(*coerced.value);
        }
        return ok(std::move(out));
    }

    const Schema& schema_;
    const json* variables_;
};

}  // namespace

Coerced coerce_literal(const Schema& schema, const Value& literal, TypeUse type,
                       const json* variables) {
    // Literal coercion starts at depth 0. variables may be null for validation.
    return Coercion(schema, variables).literal(literal, type, 0);
}

Coerced coerce_variable(const Schema& schema, const json& value, TypeUse type) {
    // Uses no variables map, since JSON values hold no variable references, and an empty path so
    // top-level errors have no "At" prefix.
    return Coercion(schema, nullptr).variable_value(value, type, "", 0);
}

// Strings are re-quoted and escaped through JSON, so a"b prints as "a\"b". Ints, floats and enums
// print their token text. Lists and objects join their parts with ", " recursively. Field merging
// compares arguments by this text, so {a: 1, b: 2} and {b: 2, a: 1} count as different.
std::string print_value(const Value& value) {
    switch (value.kind) {
        case Value::Kind::variable:
            return "$" + value.text;
        case Value::Kind::string:
            return json(value.text).dump();
        case Value::Kind::boolean:
            return value.boolean ? "true" : "false";
        case Value::Kind::null:
            return "null";
        case Value::Kind::list: {
            std::string out = "[";
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                out += (i > 0 ? ", " : "") + print_value(value.items[i]);
            }
            return out + "]";
        }
        case Value::Kind::object: {
            std::string out = "{";
            for (std::size_t i = 0; i < value.fields.size(); ++i) {
                out += (i > 0 ? ", " : "") + value.fields[i].name + ": " +
                       print_value(value.fields[i].value);
            }
            return out + "}";
        }
        default:
            return value.text;
    }
}

}  // namespace veltra::server::graphql
