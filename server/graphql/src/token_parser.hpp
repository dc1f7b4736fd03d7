#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graphql/ast.hpp"
#include "lexer.hpp"

namespace veltra::server::graphql {

// The grammar shared by executable documents and schemas: values, types, arguments and
// directives, with one token of look-ahead and a bound on nesting.
class TokenParser {
  public:
    explicit TokenParser(std::string_view source);

  protected:
    // Counts one level of nesting for as long as it lives; too deep a level is a syntax error.
    class Nesting {
      public:
        explicit Nesting(TokenParser& parser);
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        TokenParser& parser_;
    };

    const Token& current() const { return current_; }
    bool at(TokenKind kind) const { return current_.kind == kind; }
    bool at_keyword(std::string_view word) const;
    Token advance();
    Token expect(TokenKind kind, std::string_view what);
    bool skip(TokenKind kind);
    void expect_keyword(std::string_view word);
    std::string expect_name();
    [[noreturn]] void unexpected() const;

    Value parse_value(bool is_const);
    TypeRef parse_type();
    std::vector<Argument> parse_arguments(bool is_const);
    std::vector<Directive> parse_directives(bool is_const);

  private:
    Value parse_list(bool is_const);
    Value parse_object(bool is_const);

    Lexer lexer_;
    Token current_;
    int depth_ = 0;
};

}  // namespace veltra::server::graphql
