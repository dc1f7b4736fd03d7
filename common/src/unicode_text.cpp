/*
 * Converts between UTF-8 and UTF-32 and supplies code point predicates and ASCII-case-insensitive
 * matching on decoded text. decode_utf8 never fails. Each byte that cannot start or complete a
 * well-formed sequence becomes one U+FFFD, and decoding resumes at the next byte. encode_utf8
 * encodes each value by its range alone. trim and the prefix and suffix checks work on views of
 * decoded text.
 */
#include "unicode_text.hpp"

#include <array>
#include <cstdint>

namespace veltra::text {
namespace {

constexpr char32_t replacement = 0xFFFD;

char32_t ascii_lower(char32_t c) {
    // Only A–Z move: 'A' (65) becomes 'a' (97), and every other code point, non-ASCII letters
    // included, is returned unchanged.
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

bool equal_ascii_ci(std::u32string_view text, std::string_view ascii) {
    if (text.size() != ascii.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast makes bytes at or above 0x80 compare as 128–255 rather than negative values.
        if (ascii_lower(text[i]) != ascii_lower(static_cast<unsigned char>(ascii[i]))) return false;
    }
    return true;
}

// Length of the sequence introduced by a lead byte, 0 for a byte that cannot start one.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only encode values below 0x80, so they are rejected here. That is
    // why the overlong check below covers only lengths 3 and 4.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    // Leads above 0xF4 would start values beyond U+10FFFF.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = sequence_length(lead);
        // A bad lead or a sequence cut off by the end of text yields one replacement for that
        // byte.
        if (length == 0 || i + length > text.size()) {
            out.push_back(replacement);
            ++i;
            continue;
        }
        if (length == 1) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 5 for length 2, 4 for length 3, 3 for length 4.
        // For example, C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        static constexpr std::array<std::uint8_t, 5> lead_mask{0, 0, 0x1F, 0x0F, 0x07};
        char32_t code = lead & lead_mask[length];
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<std::uint8_t>(text[i + k]);
            if ((byte & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        // A value that fits a shorter form is overlong, for example E0 80 80 decoding to 0.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        // The limit check catches an F4 lead with high continuation bytes, for example F4 90 80
        // 80, which gives 0x110000.
        if (!valid || overlong || surrogate || code > 0x10FFFF) {
            out.push_back(replacement);
            // Advancing one byte lets the following bytes be examined afresh, so stray
            // continuation bytes each become their own replacement.
            ++i;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    // Each code point needs at least one byte.
    out.reserve(text.size());
    for (char32_t c : text) {
        // Input is not validated; each value is encoded by its range alone.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool is_control(char32_t c) {
    // C0 controls, DEL and the C1 range.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Besides the listed code points, the range 0x2000–0x200A counts as white space.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The result views the caller's text without copying, so that text must outlive it.
std::u32string_view trim(std::u32string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_with_ascii_ci(std::u32string_view text, std::string_view prefix) {
    // The size check comes first so substr always has the full prefix length to compare.
    return text.size() >= prefix.size() && equal_ascii_ci(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_ci(std::u32string_view text, std::string_view suffix) {
    // The size check ensures the subtraction cannot wrap below zero.
    return text.size() >= suffix.size() &&
           equal_ascii_ci(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace veltra::text
