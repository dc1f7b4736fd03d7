/*
 * Builds a Schema from schema definition language text in two stages. SchemaParser, built on
 * TokenParser, reads definitions into a SchemaText, keeping type definitions and extensions apart
 * and recording root operation names; descriptions, directives and directive definitions are read
 * and dropped. parse_schema then registers the built-in scalars, indexes the parsed types, merges
 * extensions into them, settles the root types and fills possible_types for abstract types.
 * Finally SchemaChecker returns the first problem found. Any syntax error thrown while reading
 * becomes an Error with its location.
 */
#include <algorithm>
#include <utility>

#include "graphql/document_parser.hpp"
#include "graphql/schema.hpp"
#include "input_coercion.hpp"
#include "token_parser.hpp"

namespace veltra::server::graphql {
namespace {

// Raw result of reading; query and mutation are set only by a schema definition.
struct SchemaText {
    std::vector<TypeDef> types;
    std::vector<TypeDef> extensions;
    std::optional<std::string> query;
    std::optional<std::string> mutation;
};

// Reads schema definition language into type definitions; the checks come afterwards.
class SchemaParser : TokenParser {
  public:
    using TokenParser::TokenParser;

    // Each definition may begin with a description, which is skipped. A definition that is not
    // extend, schema or directive must start with a type keyword, or parse_type_definition reports
    // it.
    SchemaText parse() {
        SchemaText text;
        while (!at(TokenKind::end)) {
            skip_description();
            if (at_keyword("extend")) {
                advance();
                text.extensions.push_back(parse_type_definition());
            } else if (at_keyword("schema")) {
                parse_schema_definition(text);
            } else if (at_keyword("directive")) {
                parse_directive_definition();
            } else {
                text.types.push_back(parse_type_definition());
            }
        }
        return text;
    }

  private:
    void skip_description() {
        if (at(TokenKind::string) || at(TokenKind::block_string)) advance();
    }

    // Each name: Type pair sets a root. A subscription entry is read and ignored, and any other
    // operation name is a syntax error at that name. The do-while needs at least one pair, so
    // "schema {}" fails.
    void parse_schema_definition(SchemaText& text) {
        advance();
        parse_directives(true);
        expect(TokenKind::brace_l, "\"{\"");
        do {
            const Token operation = expect(TokenKind::name, "Name");
            expect(TokenKind::colon, "\":\"");
            std::string type = expect_name();
            if (operation.raw == "query") {
                text.query = std::move(type);
            } else if (operation.raw == "mutation") {
                text.mutation = std::move(type);
            } else if (operation.raw != "subscription") {
                throw SyntaxError("Unexpected " + describe(operation) + ".", operation.location);
            }
        } while (!skip(TokenKind::brace_r));
    }

    // Read for syntax only: the name, arguments, an optional repeatable and the locations
    // separated by |, with a leading | allowed. Nothing is recorded.
    void parse_directive_definition() {
        advance();
        expect(TokenKind::at, "\"@\"");
        expect_name();
        parse_argument_definitions();
        if (at_keyword("repeatable")) advance();
        expect_keyword("on");
        skip(TokenKind::pipe);
        do {
            expect_name();
        } while (skip(TokenKind::pipe));
    }

    TypeDef parse_type_definition() {
        static const std::pair<std::string_view, TypeKind> keywords[] = {
            {"scalar", TypeKind::scalar},       {"type", TypeKind::object},
            {"interface", TypeKind::interface}, {"union", TypeKind::union_},
            {"enum", TypeKind::enum_},          {"input", TypeKind::input_object},
        };
        const auto keyword = std::find_if(std::begin(keywords), std::end(keywords),
                                          [this](const auto& k) { return at_keyword(k.first); });
        // unexpected() throws, so keyword is never the end iterator past this point.
        if (keyword == std::end(keywords)) unexpected();
        TypeDef type;
        type.kind = keyword->second;
        advance();
        // Taken after the keyword is consumed, so the type's location is its name.
        type.location = current().location;
        type.name = expect_name();
        switch (type.kind) {
            case TypeKind::object:
            case TypeKind::interface:
                type.interfaces = parse_implements();
                parse_directives(true);
                // Fields may be absent here, as in an extension that only adds interfaces. An
                // object or interface that ends up with no fields is reported later by the
                // checker.
                if (at(TokenKind::brace_l)) type.fields = parse_field_definitions();
                break;
            case TypeKind::union_:
                parse_directives(true);
                // The member list is optional and may begin with a leading |.
                if (skip(TokenKind::equals)) {
                    skip(TokenKind::pipe);
                    do {
                        type.members.push_back(expect_name());
                    } while (skip(TokenKind::pipe));
                }
                break;
            case TypeKind::enum_:
                parse_directives(true);
                if (skip(TokenKind::brace_l)) {
                    do {
                        skip_description();
                        type.enum_values.push_back(expect_name());
                        parse_directives(true);
                    } while (!skip(TokenKind::brace_r));
                }
                break;
            case TypeKind::input_object:
                parse_directives(true);
                if (skip(TokenKind::brace_l)) {
                    do {
                        type.input_fields.push_back(parse_input_value());
                    } while (!skip(TokenKind::brace_r));
                }
                break;
            case TypeKind::scalar:
                parse_directives(true);
                break;
        }
        return type;
    }

    std::vector<std::string> parse_implements() {
        std::vector<std::string> interfaces;
        if (!at_keyword("implements")) return interfaces;
        advance();
        // A leading & is allowed before the first interface.
        skip(TokenKind::amp);
        do {
            interfaces.push_back(expect_name());
        } while (skip(TokenKind::amp));
        return interfaces;
    }

    std::vector<FieldDef> parse_field_definitions() {
        std::vector<FieldDef> fields;
        expect(TokenKind::brace_l, "\"{\"");
        do {
            skip_description();
            FieldDef field;
            field.name = expect_name();
            field.arguments = parse_argument_definitions();
            expect(TokenKind::colon, "\":\"");
            field.type = parse_type();
            parse_directives(true);
            fields.push_back(std::move(field));
        } while (!skip(TokenKind::brace_r));
        return fields;
    }

    // Returns an empty list when there are no parentheses; "()" fails because a name is required.
    std::vector<InputValueDef> parse_argument_definitions() {
        std::vector<InputValueDef> arguments;
        if (!skip(TokenKind::paren_l)) return arguments;
        do {
            arguments.push_back(parse_input_value());
        } while (!skip(TokenKind::paren_r));
        return arguments;
    }

    InputValueDef parse_input_value() {
        skip_description();
        InputValueDef value;
        value.name = expect_name();
        expect(TokenKind::colon, "\":\"");
        value.type = parse_type();
        // Default values are parsed as constants, so a variable there is a syntax error. Whether
        // the value fits the type is checked later by check_input_value.
        if (skip(TokenKind::equals)) value.default_value = parse_value(true);
        parse_directives(true);
        return value;
    }
};

bool is_builtin_scalar(std::string_view name) {
    return name == "Int" || name == "Float" || name == "String" || name == "Boolean" ||
           name == "ID";
}

// Error with a single location and null path and extensions, which Error::to_json leaves out.
Error schema_error(std::string message, Location location) {
    return Error{std::move(message), {location}, nullptr, nullptr};
}

// Reports the name of the first item that repeats an earlier one, in quadratic time. For example,
// fields a, b, a give "a".
template <class T>
std::optional<std::string> duplicate_name(const std::vector<T>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            if (items[k].name == items[i].name) return items[i].name;
        }
    }
    return std::nullopt;
}

// Only the lists are appended; the base keeps its kind, name and location. Fields or input fields
// duplicated by merging are caught later by the checker's duplicate checks.
void merge_extension(TypeDef& base, TypeDef&& extension) {
    const auto append = [](auto& into, auto& from) {
        std::move(from.begin(), from.end(), std::back_inserter(into));
    };
    append(base.fields, extension.fields);
    append(base.interfaces, extension.interfaces);
    append(base.members, extension.members);
    append(base.enum_values, extension.enum_values);
    append(base.input_fields, extension.input_fields);
}

// Checks the parsed schema as a whole; the first problem found is the answer.
class SchemaChecker {
  public:
    explicit SchemaChecker(const Schema& schema) : schema_(schema) {}

    // Stops at the first failing type, taken in the order of types.
    std::optional<Error> check(const std::vector<TypeDef>& types) const {
        for (const TypeDef& type : types) {
            if (auto error = check_type(type)) return error;
        }
        return std::nullopt;
    }

  private:
    // Checks run in a fixed order: duplicate fields, duplicate input fields, field and argument
    // types, input fields, implemented interfaces, union members, then empty member lists. The
    // first failure is returned.
    std::optional<Error> check_type(const TypeDef& type) const {
        if (const auto name = duplicate_name(type.fields)) {
            return schema_error(
                "Field \"" + type.name + "." + *name + "\" can only be defined once.",
                type.location);
        }
        if (const auto name = duplicate_name(type.input_fields)) {
            return schema_error(
                "Field \"" + type.name + "." + *name + "\" can only be defined once.",
                type.location);
        }
        for (const FieldDef& field : type.fields) {
            if (auto error = check_type_ref(field.type, false)) return error;
            for (const InputValueDef& argument : field.arguments) {
                if (auto error = check_input_value(argument)) return error;
            }
        }
        for (const InputValueDef& field : type.input_fields) {
            if (auto error = check_input_value(field)) return error;
        }
        for (const std::string& name : type.interfaces) {
            if (auto error = check_interface(type, name)) return error;
        }
        for (const std::string& name : type.members) {
            const TypeDef* member = schema_.type(name);
            if (member == nullptr || member->kind != TypeKind::object) {
                return schema_error("Union \"" + type.name +
                                        "\" can only include object types, not \"" + name + "\".",
                                    type.location);
            }
        }
        const bool needs_fields = type.kind == TypeKind::object || type.kind == TypeKind::interface;
        if ((needs_fields && type.fields.empty()) ||
            (type.kind == TypeKind::input_object && type.input_fields.empty()) ||
            (type.kind == TypeKind::enum_ && type.enum_values.empty()) ||
            (type.kind == TypeKind::union_ && type.members.empty())) {
            return schema_error("Type \"" + type.name + "\" must define one or more members.",
                                type.location);
        }
        return std::nullopt;
    }

    // Only the presence of each interface field, by name, is checked.
    std::optional<Error> check_interface(const TypeDef& type, const std::string& name) const {
        const TypeDef* interface = schema_.type(name);
        if (interface == nullptr || interface->kind != TypeKind::interface) {
            return schema_error(
                "Type \"" + type.name + "\" can only implement an interface, not \"" + name + "\".",
                type.location);
        }
        for (const FieldDef& field : interface->fields) {
            if (type.field(field.name) == nullptr) {
                return schema_error("Interface field \"" + name + "." + field.name +
                                        "\" expected but \"" + type.name +
                                        "\" does not provide it.",
                                    type.location);
            }
        }
        return std::nullopt;
    }

    // A default value is coerced as a literal against the declared type, with nullptr passed as
    // the last argument. The coercion error text becomes part of the message, which is placed at
    // the default value.
    std::optional<Error> check_input_value(const InputValueDef& value) const {
        if (auto error = check_type_ref(value.type, true)) return error;
        if (!value.default_value) return std::nullopt;
        const Coerced coerced =
            coerce_literal(schema_, *value.default_value, value.type.use(), nullptr);
        if (coerced.ok()) return std::nullopt;
        return schema_error("Default value of \"" + value.name + "\" is invalid: " + coerced.error,
                            value.default_value->location);
    }

    // input tells which side the reference is on. A type passes when is_input() matches that side
    // or when is_leaf() holds. So an object used as an argument type fails, while a type for which
    // is_leaf() holds passes on either side.
    std::optional<Error> check_type_ref(const TypeRef& ref, bool input) const {
        const TypeDef* type = schema_.type(ref.name);
        if (type == nullptr)
            return schema_error("Unknown type \"" + ref.name + "\".", ref.location);
        if (input != type->is_input() && !type->is_leaf()) {
            return schema_error("Type \"" + ref.name + "\" cannot be used as " +
                                    (input ? "an input" : "an output") + " type.",
                                ref.location);
        }
        return std::nullopt;
    }

    const Schema& schema_;
};

}  // namespace

std::variant<Schema, Error> parse_schema(std::string_view sdl) {
    // Checked before lexing, so the lexer only ever sees well-formed UTF-8.
    if (!is_valid_utf8(sdl)) return Error{"Schema is not valid UTF-8.", {}, nullptr, nullptr};
    SchemaText text;
    try {
        // Constructing the parser already reads the first token, so construction must stay inside
        // the try.
        text = SchemaParser(sdl).parse();
    } catch (const SyntaxError& error) {
        return schema_error(error.what(), error.location);
    }

    Schema schema;
    // The built-in scalars take the first five positions of types_.
    for (const char* name : {"Int", "Float", "String", "Boolean", "ID"}) {
        schema.index_.emplace(name, schema.types_.size());
        schema.types_.push_back(TypeDef{name, TypeKind::scalar, {}, {}, {}, {}, {}, {}, {}});
    }
    for (TypeDef& type : text.types) {
        // A scalar declaration with a built-in name is skipped rather than reported. Any other
        // kind of type with such a name is reported as a duplicate.
        if (type.kind == TypeKind::scalar && is_builtin_scalar(type.name)) continue;
        if (!schema.index_.emplace(type.name, schema.types_.size()).second) {
            return schema_error("There can be only one type named \"" + type.name + "\".",
                                type.location);
        }
        schema.types_.push_back(std::move(type));
    }
    // Extensions are merged after all types are indexed, so an extension may come before its base
    // in the text. The kinds must match.
    for (TypeDef& extension : text.extensions) {
        const auto found = schema.index_.find(extension.name);
        if (found == schema.index_.end() || schema.types_[found->second].kind != extension.kind) {
            return schema_error(
                "Cannot extend type \"" + extension.name + "\": no such type of that kind.",
                extension.location);
        }
        merge_extension(schema.types_[found->second], std::move(extension));
    }
    if (text.query) schema.query_ = *text.query;
    // An explicit mutation entry always wins. Without one, and without a query entry, a type named
    // Mutation becomes the mutation root. query_ gets no such default here.
    if (text.mutation) {
        schema.mutation_ = *text.mutation;
    } else if (!text.query && schema.type("Mutation") != nullptr) {
        schema.mutation_ = "Mutation";
    }
    // Empty names are roots that were never set; the others must name object types. This error
    // carries no location.
    for (const std::string& root : {schema.query_, schema.mutation_}) {
        if (root.empty()) continue;
        const TypeDef* type = schema.type(root);
        if (type == nullptr || type->kind != TypeKind::object) {
            return Error{
                "Root type \"" + root + "\" must be a defined object type.", {}, nullptr, nullptr};
        }
    }
    // For each union or interface, possible_types receives every object type that is_possible
    // accepts, in types_ order.
    for (TypeDef& type : schema.types_) {
        if (!type.is_abstract()) continue;
        for (const TypeDef& candidate : schema.types_) {
            if (candidate.kind == TypeKind::object && schema.is_possible(type, candidate)) {
                type.possible_types.push_back(candidate.name);
            }
        }
    }
    // The checker runs last, so it sees merged extensions and filled possible types.
    if (auto error = SchemaChecker(schema).check(schema.types_)) return *error;
    return schema;
}

}  // namespace veltra::server::graphql
