/*
 * Turns a GraphQL executable document into a Document by recursive descent over the tokens
 * TokenParser supplies. parse_document first checks size and UTF-8, then runs DocumentParser and
 * turns any SyntaxError into an Error that carries the failing location. Each definition goes
 * through parse_definition, which hands shorthand and keyword operations to their parsers and
 * records each fragment both in the list and by name in fragment_index, which Document::fragment
 * reads later. Selection sets recurse through fields and fragments, and each set holds a Nesting
 * object for its whole span.
 */
#include "graphql/document_parser.hpp"

#include "token_parser.hpp"

namespace veltra::server::graphql {
namespace {

class DocumentParser : TokenParser {
  public:
    using TokenParser::TokenParser;

    // Reads definitions until the end token. Because of the do-while, an empty document fails
    // inside parse_definition instead of returning an empty Document. The count is checked before
    // each definition, so at most max_definitions are read: the 1001st throws at its first token.
    Document parse() {
        Document document;
        do {
            if (document.operations.size() + document.fragments.size() == max_definitions) {
                throw SyntaxError("Document has too many definitions.", current().location);
            }
            parse_definition(document);
        } while (!at(TokenKind::end));
        return document;
    }

  private:
    void parse_definition(Document& document) {
        // A bare "{" is the query shorthand: no name, variables or directives, and operation.type
        // is left at the Operation's default.
        if (at(TokenKind::brace_l)) {
            Operation operation;
            operation.location = current().location;
            operation.selections = parse_selection_set();
            document.operations.push_back(std::move(operation));
        } else if (at_keyword("query") || at_keyword("mutation") || at_keyword("subscription")) {
            document.operations.push_back(parse_operation());
        } else if (at_keyword("fragment")) {
            FragmentDefinition fragment = parse_fragment();
            // emplace keeps the first index when a name repeats, so Document::fragment finds the
            // first of two same-named fragments while both stay in the list.
            document.fragment_index.emplace(fragment.name, document.fragments.size());
            document.fragments.push_back(std::move(fragment));
        } else {
            unexpected();
        }
    }

    Operation parse_operation() {
        Operation operation;
        operation.location = current().location;
        // Only query, mutation or subscription reach here, so any keyword other than the first two
        // is a subscription.
        const Token keyword = advance();
        operation.type = keyword.raw == "query"      ? OperationType::query
                         : keyword.raw == "mutation" ? OperationType::mutation
                                                     : OperationType::subscription;
        if (at(TokenKind::name)) operation.name = expect_name();
        // Once "(" is taken, at least one variable definition must follow, so "()" fails at the
        // expected "$".
        if (skip(TokenKind::paren_l)) {
            do {
                operation.variables.push_back(parse_variable_definition());
            } while (!skip(TokenKind::paren_r));
        }
        operation.directives = parse_directives(false);
        operation.selections = parse_selection_set();
        return operation;
    }

    VariableDefinition parse_variable_definition() {
        VariableDefinition variable;
        variable.location = current().location;
        expect(TokenKind::dollar, "\"$\"");
        variable.name = expect_name();
        expect(TokenKind::colon, "\":\"");
        variable.type = parse_type();
        if (skip(TokenKind::equals)) variable.default_value = parse_value(true);
        variable.directives = parse_directives(true);
        return variable;
    }

    FragmentDefinition parse_fragment() {
        FragmentDefinition fragment;
        fragment.location = advance().location;
        // A fragment may not be named "on"; rejecting it here reports the unexpected token at the
        // name.
        if (at_keyword("on")) unexpected();
        fragment.name = expect_name();
        expect_keyword("on");
        fragment.type_location = current().location;
        fragment.type_condition = expect_name();
        fragment.directives = parse_directives(false);
        fragment.selections = parse_selection_set();
        return fragment;
    }

    std::vector<Selection> parse_selection_set() {
        // The Nesting lives for the whole set, so it also covers every set nested inside it. The
        // do-while needs at least one selection, which makes "{}" a syntax error.
        const Nesting nesting(*this);
        expect(TokenKind::brace_l, "\"{\"");
        std::vector<Selection> selections;
        do {
            selections.push_back(at(TokenKind::spread) ? parse_fragment_selection()
                                                       : parse_field());
        } while (!skip(TokenKind::brace_r));
        return selections;
    }

    Selection parse_field() {
        Selection field;
        field.location = current().location;
        field.name = expect_name();
        // For "a: b" the first name read is the alias and the second is the field name.
        if (skip(TokenKind::colon)) {
            field.alias = std::move(field.name);
            field.name = expect_name();
        }
        field.arguments = parse_arguments(false);
        field.directives = parse_directives(false);
        if (at(TokenKind::brace_l)) field.selections = parse_selection_set();
        return field;
    }

    Selection parse_fragment_selection() {
        Selection selection;
        selection.location = advance().location;
        // After "...", a name other than "on" is a fragment spread, which has no selection set.
        // Anything else starts an inline fragment, whose type condition is optional.
        if (at(TokenKind::name) && !at_keyword("on")) {
            selection.kind = Selection::Kind::fragment_spread;
            selection.name = expect_name();
            selection.directives = parse_directives(false);
            return selection;
        }
        selection.kind = Selection::Kind::inline_fragment;
        if (skip_keyword_on()) selection.type_condition = expect_name();
        selection.directives = parse_directives(false);
        selection.selections = parse_selection_set();
        return selection;
    }

    bool skip_keyword_on() {
        if (!at_keyword("on")) return false;
        advance();
        return true;
    }
};

}  // namespace

// Looks the name up through fragment_index and returns nullptr when the document defines no
// fragment of that name.
const FragmentDefinition* Document::fragment(const std::string& name) const {
    const auto found = fragment_index.find(name);
    return found == fragment_index.end() ? nullptr : &fragments[found->second];
}

std::variant<Document, Error> parse_document(std::string_view text) {
    // The byte limit is checked before anything else, so an oversized text is never scanned. These
    // two errors carry no location.
    if (text.size() > max_document_bytes) {
        return Error{"Document is too large.", {}, nullptr, nullptr};
    }
    if (!is_valid_utf8(text)) return Error{"Document is not valid UTF-8.", {}, nullptr, nullptr};
    try {
        return DocumentParser(text).parse();
    } catch (const SyntaxError& error) {
        return Error{error.what(), {error.location}, nullptr, nullptr};
    }
}

}  // namespace veltra::server::graphql
