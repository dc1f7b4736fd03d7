/*
 * Turns GraphQL source text into tokens, one call at a time. next() skips ignored input, then
 * dispatches on the first character to a scanner for punctuators, names, numbers, quoted strings
 * or block strings. Every scanner moves forward only through bump(), which keeps pos_ and the line
 * and column in location_ in step. Problems go through fail(), which throws SyntaxError at the
 * current location. String tokens carry their decoded text in Token::value, while Token::raw views
 * the source slice. Free helpers decode escapes into UTF-8, remove block-string indentation,
 * describe tokens for messages and check whole texts for well-formed UTF-8.
 */
#include "lexer.hpp"

#include <algorithm>
#include <vector>

namespace veltra::server::graphql {
namespace {

bool is_name_start(char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_name_continue(char c) {
    return is_name_start(c) || is_digit(c);
}

// -1 marks a non-hex character; callers treat any negative result as an invalid escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_surrogate(std::uint32_t code) {
    return code >= 0xD800 && code <= 0xDFFF;
}

// Encodes a code point in one to four UTF-8 bytes chosen by range. For example, 0xE9 becomes 0xC3
// (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29). Callers reject surrogates and values above 0x10FFFF
// before calling.
void append_utf8(std::string& out, std::uint32_t code) {
    const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
    if (code < 0x80) {
        out += byte(code);
    } else if (code < 0x800) {
        out += byte(0xC0 | (code >> 6));
        out += byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += byte(0xE0 | (code >> 12));
        out += byte(0x80 | ((code >> 6) & 0x3F));
        out += byte(0x80 | (code & 0x3F));
    } else {
        out += byte(0xF0 | (code >> 18));
        out += byte(0x80 | ((code >> 12) & 0x3F));
        out += byte(0x80 | ((code >> 6) & 0x3F));
        out += byte(0x80 | (code & 0x3F));
    }
}

bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::size_t leading_whitespace(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

// The value of a block string: common indentation and blank first and last lines removed.
std::string block_string_value(std::string_view raw) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Splits on \n, \r or \r\n, so a \r\n pair yields one break rather than an extra empty line.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\n' && raw[i] != '\r') continue;
        lines.push_back(raw.substr(start, i - start));
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(raw.substr(start));

    // The first line is left out of the common indentation, and lines made only of spaces or tabs
    // do not count; npos remains when no later line has content.
    std::size_t common = std::string_view::npos;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t indent = leading_whitespace(lines[i]);
        if (indent < lines[i].size()) common = std::min(common, indent);
    }
    if (common != std::string_view::npos) {
        for (std::size_t i = 1; i < lines.size(); ++i)
            lines[i].remove_prefix(std::min(common, lines[i].size()));
    }
    // Blank leading and trailing lines are dropped only after dedenting. For example, raw "\n
    // a\n      b\n" splits into "", "    a", "      b" and "", common is 4, and the result is "a\n
    // b".
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (first < last && is_blank(lines[first])) ++first;
    while (last > first && is_blank(lines[last - 1])) --last;

    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

// String and block string tokens are described without their text.
std::string describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::end:
            return "<EOF>";
        case TokenKind::name:
            return "Name \"" + std::string(token.raw) + "\"";
        case TokenKind::int_:
            return "Int \"" + std::string(token.raw) + "\"";
        case TokenKind::float_:
            return "Float \"" + std::string(token.raw) + "\"";
        case TokenKind::string:
        case TokenKind::block_string:
            return "String";
        default:
            return "\"" + std::string(token.raw) + "\"";
    }
}

// Walks lead bytes: the high bits pick a sequence length of 2, 3 or 4, and each following byte
// must look like 10xxxxxx. The assembled code must not be overlong, above 0x10FFFF or a surrogate.
// For instance, C0 80 decodes to 0, which is below the two-byte minimum 0x80, so it is rejected.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Smallest code allowed for each sequence length, indexed by length; entries 0 and 1 are
        // never read.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || is_surrogate(code)) return false;
        i += length;
    }
    return true;
}

// Past the end this returns '\0', which no scanner accepts as part of a token, so lookahead needs
// no bounds checks.
char Lexer::peek(std::size_t ahead) const {
    const std::size_t at = pos_ + ahead;
    return at < source_.size() ? source_[at] : '\0';
}

void Lexer::bump() {
    const char c = source_[pos_++];
    // A \r followed by \n does not count here, so \r\n advances one line, when the \n is bumped.
    if (c == '\n' || (c == '\r' && peek() != '\n')) {
        ++location_.line;
        location_.column = 1;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++location_.column;
    }
}

void Lexer::fail(const std::string& message) const {
    throw SyntaxError(message, location_);
}

void Lexer::skip_ignored() {
    while (!at_end()) {
        const char c = peek();
        // Commas count as ignored input, like whitespace.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
            bump();
        } else if (c == '#') {
            while (!at_end() && peek() != '\n' && peek() != '\r') bump();
        } else if (source_.substr(pos_, 3) == "\xEF\xBB\xBF") {  // byte order mark
            // The byte order mark is passed over without bump(), so it does not move the column.
            pos_ += 3;
        } else {
            return;
        }
    }
}

Token Lexer::next() {
    skip_ignored();
    // The end token is placed after any trailing ignored input; every later call returns it again.
    if (at_end()) return Token{TokenKind::end, {}, {}, location_};
    switch (peek()) {
        case '!':
            return punctuator(TokenKind::bang, 1);
        case '$':
            return punctuator(TokenKind::dollar, 1);
        case '&':
            return punctuator(TokenKind::amp, 1);
        case '(':
            return punctuator(TokenKind::paren_l, 1);
        case ')':
            return punctuator(TokenKind::paren_r, 1);
        case ':':
            return punctuator(TokenKind::colon, 1);
        case '=':
            return punctuator(TokenKind::equals, 1);
        case '@':
            return punctuator(TokenKind::at, 1);
        case '[':
            return punctuator(TokenKind::bracket_l, 1);
        case ']':
            return punctuator(TokenKind::bracket_r, 1);
        case '{':
            return punctuator(TokenKind::brace_l, 1);
        case '|':
            return punctuator(TokenKind::pipe, 1);
        case '}':
            return punctuator(TokenKind::brace_r, 1);
        case '.':
            if (peek(1) == '.' && peek(2) == '.') return punctuator(TokenKind::spread, 3);
            // fail never returns, so control cannot fall through into the string case.
            fail("Unexpected \".\".");
        case '"':
            // Three quotes start a block string; two quotes alone are an empty ordinary string.
            return peek(1) == '"' && peek(2) == '"' ? block_string() : string();
        default:
            break;
    }
    if (is_name_start(peek())) return name();
    if (peek() == '-' || is_digit(peek())) return number();
    const char c = peek();
    // Control bytes and non-ASCII bytes are not echoed into the message.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        fail("Unexpected character.");
    }
    fail(std::string("Unexpected character \"") + c + "\".");
}

Token Lexer::punctuator(TokenKind kind, std::size_t length) {
    // raw and location are taken before bumping, so both mark the token's first character.
    Token token{kind, source_.substr(pos_, length), {}, location_};
    for (std::size_t i = 0; i < length; ++i) bump();
    return token;
}

Token Lexer::name() {
    Token token{TokenKind::name, {}, {}, location_};
    const std::size_t start = pos_;
    while (!at_end() && is_name_continue(peek())) bump();
    token.raw = source_.substr(start, pos_ - start);
    return token;
}

// start is the number's first position and is used only to quote the text read so far. For
// example, "1e" at the end of the source reports <EOF> in "1e".
void Lexer::read_digits(std::size_t start) {
    if (!is_digit(peek())) {
        fail("Invalid number, expected digit but got " +
             (at_end() ? std::string("<EOF>") : "\"" + std::string(1, peek()) + "\"") + " in \"" +
             std::string(source_.substr(start, pos_ - start)) + "\".");
    }
    while (is_digit(peek())) bump();
}

Token Lexer::number() {
    Token token{TokenKind::int_, {}, {}, location_};
    const std::size_t start = pos_;
    if (peek() == '-') bump();
    // A leading zero must stand alone: "0" and "0.5" pass, while "01" fails.
    if (peek() == '0') {
        bump();
        if (is_digit(peek())) fail("Invalid number, unexpected digit after 0.");
    } else {
        read_digits(start);
    }
    if (peek() == '.') {
        token.kind = TokenKind::float_;
        bump();
        read_digits(start);
    }
    if (peek() == 'e' || peek() == 'E') {
        token.kind = TokenKind::float_;
        bump();
        if (peek() == '+' || peek() == '-') bump();
        read_digits(start);
    }
    // A number directly followed by '.' or a name character, as in "1.2.3" or "12abc", is rejected
    // rather than split into two tokens.
    if (peek() == '.' || is_name_start(peek())) {
        fail("Invalid number, expected digit but got \"" + std::string(1, peek()) + "\".");
    }
    token.raw = source_.substr(start, pos_ - start);
    return token;
}

Token Lexer::string() {
    Token token{TokenKind::string, {}, {}, location_};
    const std::size_t start = pos_;
    bump();
    while (true) {
        // Ordinary strings may not span lines. This test runs before the quote test, so a string
        // cut off by the end of the source fails here.
        if (at_end() || peek() == '\n' || peek() == '\r') fail("Unterminated string.");
        const char c = peek();
        if (c == '"') break;
        if (c == '\\') {
            read_escape(token.value);
        } else {
            token.value += c;
            bump();
        }
    }
    // Consumes the closing quote; raw includes both quotes, while value holds only the decoded
    // contents.
    bump();
    token.raw = source_.substr(start, pos_ - start);
    return token;
}

void Lexer::read_escape(std::string& out) {
    bump();  // the backslash
    const char c = peek();
    // The two literals line up by index, so the position found maps an escape letter to its
    // character; for example, 'n' at index 5 maps to a newline.
    const auto simple = std::string_view("\"\\/bfnrt").find(c);
    if (!at_end() && simple != std::string_view::npos) {
        out += "\"\\/\b\f\n\r\t"[simple];
        bump();
        return;
    }
    if (c != 'u') fail("Invalid character escape sequence.");
    bump();
    const auto read_hex = [this](std::size_t digits) {
        std::uint32_t code = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const int h = hex_value(peek());
            if (h < 0) fail("Invalid Unicode escape sequence.");
            code = code * 16 + static_cast<std::uint32_t>(h);
            bump();
        }
        return code;
    };
    std::uint32_t code = 0;
    // The braced form takes one to eight hex digits, so the value fits in 32 bits before the range
    // check. A missing '}' ends at a non-hex character and fails.
    if (peek() == '{') {
        bump();
        std::size_t digits = 0;
        while (peek() != '}') {
            const int h = hex_value(peek());
            if (h < 0 || ++digits > 8) fail("Invalid Unicode escape sequence.");
            code = code * 16 + static_cast<std::uint32_t>(h);
            bump();
        }
        bump();
        if (digits == 0 || code > 0x10FFFF || is_surrogate(code)) {
            fail("Invalid Unicode escape sequence.");
        }
    } else {
        code = read_hex(4);
        if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            bump();
            bump();
            const std::uint32_t low = read_hex(4);
            if (low < 0xDC00 || low > 0xDFFF) fail("Invalid Unicode escape sequence.");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (is_surrogate(code)) {
            fail("Invalid Unicode escape sequence.");
        }
    }
    append_utf8(out, code);
}

Token Lexer::block_string() {
    Token token{TokenKind::block_string, {}, {}, location_};
    const std::size_t start = pos_;
    for (int i = 0; i < 3; ++i) bump();
    std::string raw;
    while (true) {
        if (at_end()) fail("Unterminated string.");
        // Only an unescaped triple quote ends the block. \""" is kept as three quotes in raw, and
        // no other escapes are processed.
        if (source_.substr(pos_, 3) == "\"\"\"") break;
        if (source_.substr(pos_, 4) == "\\\"\"\"") {
            raw += "\"\"\"";
            for (int i = 0; i < 4; ++i) bump();
            continue;
        }
        raw += peek();
        bump();
    }
    for (int i = 0; i < 3; ++i) bump();
    // Indentation is removed after the escaped triple quotes have already been replaced.
    token.value = block_string_value(raw);
    token.raw = source_.substr(start, pos_ - start);
    return token;
}

}  // namespace veltra::server::graphql
