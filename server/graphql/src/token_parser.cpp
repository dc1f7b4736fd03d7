/*
 * Provides the recursive-descent machinery shared by the GraphQL parsers. TokenParser holds one
 * token of lookahead in current_, pulled from its Lexer. Its checks (at_keyword, skip, expect)
 * consume that token and throw SyntaxError on a mismatch. On top of these it parses values, type
 * references, arguments and directives. Nesting counts how deep list and object values go and
 * refuses to exceed max_nesting_depth.
 */
#include "token_parser.hpp"

#include "graphql/document_parser.hpp"

namespace veltra::server::graphql {

// Primes current_ with the first token, so lexer errors can already throw from the constructor.
// This needs lexer_ to be initialised before current_.
TokenParser::TokenParser(std::string_view source) : lexer_(source), current_(lexer_.next()) {}

// Undoes its own increment before throwing, because an object whose constructor throws is never
// destroyed.
TokenParser::Nesting::Nesting(TokenParser& parser) : parser_(parser) {
    if (++parser_.depth_ > max_nesting_depth) {
        --parser_.depth_;
        throw SyntaxError("Document is nested too deeply.", parser_.current_.location);
    }
}

bool TokenParser::at_keyword(std::string_view word) const {
    return current_.kind == TokenKind::name && current_.raw == word;
}

// Moves the consumed token out, taking its decoded value string along with it.
Token TokenParser::advance() {
    Token previous = std::move(current_);
    current_ = lexer_.next();
    return previous;
}

void TokenParser::unexpected() const {
    throw SyntaxError("Unexpected " + describe(current_) + ".", current_.location);
}

// Returns the consumed token so callers can read its raw text and location.
Token TokenParser::expect(TokenKind kind, std::string_view what) {
    if (current_.kind != kind) {
        throw SyntaxError("Expected " + std::string(what) + ", found " + describe(current_) + ".",
                          current_.location);
    }
    return advance();
}

bool TokenParser::skip(TokenKind kind) {
    if (current_.kind != kind) return false;
    advance();
    return true;
}

void TokenParser::expect_keyword(std::string_view word) {
    if (!at_keyword(word)) {
        throw SyntaxError(
            "Expected \"" + std::string(word) + "\", found " + describe(current_) + ".",
            current_.location);
    }
    advance();
}

std::string TokenParser::expect_name() {
    return std::string(expect(TokenKind::name, "Name").raw);
}

// is_const forbids variables, as in schema default values. Ints, floats, booleans, null and enum
// names keep the token's raw text and leave through the shared tail below; strings take the
// decoded value instead.
Value TokenParser::parse_value(bool is_const) {
    Value value;
    value.location = current_.location;
    switch (current_.kind) {
        case TokenKind::bracket_l:
            return parse_list(is_const);
        case TokenKind::brace_l:
            return parse_object(is_const);
        case TokenKind::int_:
            value.kind = Value::Kind::int_;
            break;
        case TokenKind::float_:
            value.kind = Value::Kind::float_;
            break;
        case TokenKind::string:
        case TokenKind::block_string:
            value.kind = Value::Kind::string;
            value.text = std::move(current_.value);
            advance();
            return value;
        case TokenKind::name:
            // true, false and null are reserved, so every other name is an enum value.
            if (current_.raw == "true" || current_.raw == "false") {
                value.kind = Value::Kind::boolean;
                value.boolean = current_.raw == "true";
            } else if (current_.raw == "null") {
                value.kind = Value::Kind::null;
            } else {
                value.kind = Value::Kind::enum_;
            }
            break;
        case TokenKind::dollar:
            if (is_const) unexpected();
            advance();
            value.kind = Value::Kind::variable;
            value.text = expect_name();
            return value;
        default:
            unexpected();
    }
    value.text = std::string(advance().raw);
    return value;
}

Value TokenParser::parse_list(bool is_const) {
    const Nesting nesting(*this);
    Value value;
    value.kind = Value::Kind::list;
    // The list is placed at its opening bracket, which is consumed here.
    value.location = advance().location;
    while (!skip(TokenKind::bracket_r)) {
        // Reaching the end inside a list reports the end token.
        if (at(TokenKind::end)) unexpected();
        value.items.push_back(parse_value(is_const));
    }
    return value;
}

Value TokenParser::parse_object(bool is_const) {
    const Nesting nesting(*this);
    Value value;
    value.kind = Value::Kind::object;
    value.location = advance().location;
    while (!skip(TokenKind::brace_r)) {
        ObjectField field;
        field.location = current_.location;
        field.name = expect_name();
        expect(TokenKind::colon, "\":\"");
        field.value = parse_value(is_const);
        value.fields.push_back(std::move(field));
    }
    return value;
}

TypeRef TokenParser::parse_type() {
    TypeRef type;
    type.location = current_.location;
    int lists = 0;
    // Uses the same depth limit as values; all opening brackets are counted before any are
    // matched.
    while (at(TokenKind::bracket_l)) {
        if (++lists > max_nesting_depth)
            throw SyntaxError("Document is nested too deeply.", type.location);
        advance();
    }
    // Wrappers are read innermost first: the named type's mark, then each closing bracket's.
    std::vector<Wrapper> suffix;
    type.name = expect_name();
    if (skip(TokenKind::bang)) suffix.push_back(Wrapper::non_null);
    for (int i = 0; i < lists; ++i) {
        expect(TokenKind::bracket_r, "\"]\"");
        suffix.push_back(Wrapper::list);
        if (skip(TokenKind::bang)) suffix.push_back(Wrapper::non_null);
    }
    // Reversing puts the outermost wrapper first. For example, "[Int]!" reads the suffix as list,
    // non_null and stores it as non_null, list.
    for (auto it = suffix.rbegin(); it != suffix.rend(); ++it) type.wrappers.push_back(*it);
    return type;
}

std::vector<Argument> TokenParser::parse_arguments(bool is_const) {
    std::vector<Argument> arguments;
    // Returns an empty list without parentheses; "()" fails because a name is required.
    if (!skip(TokenKind::paren_l)) return arguments;
    do {
        Argument argument;
        argument.location = current_.location;
        argument.name = expect_name();
        expect(TokenKind::colon, "\":\"");
        argument.value = parse_value(is_const);
        arguments.push_back(std::move(argument));
    } while (!skip(TokenKind::paren_r));
    return arguments;
}

// Reads any number of @name(arguments) in a row; with none it returns an empty vector.
std::vector<Directive> TokenParser::parse_directives(bool is_const) {
    std::vector<Directive> directives;
    while (at(TokenKind::at)) {
        Directive directive;
        directive.location = advance().location;
        directive.name = expect_name();
        directive.arguments = parse_arguments(is_const);
        directives.push_back(std::move(directive));
    }
    return directives;
}

}  // namespace veltra::server::graphql
