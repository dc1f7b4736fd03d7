#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "graphql/error.hpp"

namespace veltra::server::graphql {

// Thrown inside the parsers only; parse_document and parse_schema turn it into an Error value.
struct SyntaxError : std::runtime_error {
    SyntaxError(const std::string& message, Location where)
        : std::runtime_error("Syntax Error: " + message), location(where) {}
    Location location;
};

enum class TokenKind : std::uint8_t {
    end,
    bang,
    dollar,
    amp,
    paren_l,
    paren_r,
    spread,
    colon,
    equals,
    at,
    bracket_l,
    bracket_r,
    brace_l,
    pipe,
    brace_r,
    name,
    int_,
    float_,
    string,
    block_string,
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::string_view raw;  // the token's source text
    std::string value;     // decoded contents of a string token
    Location location;
};

// How a token is named in syntax error messages: the punctuator, or the kind and text.
std::string describe(const Token& token);

bool is_valid_utf8(std::string_view text);

// Splits GraphQL source text into tokens, skipping whitespace, commas and comments.
class Lexer {
  public:
    explicit Lexer(std::string_view source) : source_(source) {}

    // The next token; at the end of the source, a token of kind `end` (again on every call).
    Token next();

  private:
    bool at_end() const { return pos_ >= source_.size(); }
    char peek(std::size_t ahead = 0) const;
    void bump();
    void skip_ignored();
    Token punctuator(TokenKind kind, std::size_t length);
    Token name();
    Token number();
    Token string();
    Token block_string();
    void read_escape(std::string& out);
    void read_digits(std::size_t start);
    [[noreturn]] void fail(const std::string& message) const;

    std::string_view source_;
    std::size_t pos_ = 0;
    Location location_;
};

}  // namespace veltra::server::graphql
