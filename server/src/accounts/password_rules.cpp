/*
 * Checks a chosen first password against rules that depend on the account kind. Text is decoded to
 * code points, and letters are folded to lower-case ASCII bases through the Vietnamese letter
 * table, so names and passwords compare without case or diacritics. Student passwords need only
 * length, letters and digits and a difference from the slip; other kinds also need both cases and
 * a digit and must not contain the family or given name.
 */
#include "accounts/password_rules.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "unicode_text.hpp"

namespace veltra::server {
namespace {

// Each base letter with its Vietnamese forms, lower case then upper case.
struct LetterForms {
    char32_t base;
    std::u32string_view lower;
    std::u32string_view upper;
};

// Each forms string holds the precomposed letters that fold to its base; 'Đ' and 'đ' fold to 'd'.
constexpr std::array<LetterForms, 7> vietnamese_letters{{
    {U'a', U"àáảãạăằắẳẵặâầấẩẫậ", U"ÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬ"},
    {U'e', U"èéẻẽẹêềếểễệ", U"ÈÉẺẼẸÊỀẾỂỄỆ"},
    {U'i', U"ìíỉĩị", U"ÌÍỈĨỊ"},
    {U'o', U"òóỏõọôồốổỗộơờớởỡợ", U"ÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢ"},
    {U'u', U"ùúủũụưừứửữự", U"ÙÚỦŨỤƯỪỨỬỮỰ"},
    {U'y', U"ỳýỷỹỵ", U"ỲÝỶỸỴ"},
    {U'd', U"đ", U"Đ"},
}};

bool is_combining_mark(char32_t c) {
    // Combining diacritics U+0300 to U+036F, as in decomposed text; fold_vietnamese drops them, so
    // 'a' followed by U+0301 compares as 'a'.
    return c >= 0x300 && c <= 0x36F;
}

bool is_upper(char32_t c) {
    // Only ASCII and the listed Vietnamese forms have a case here; letters of other scripts are
    // neither upper nor lower.
    if (c >= U'A' && c <= U'Z') return true;
    return std::any_of(vietnamese_letters.begin(), vietnamese_letters.end(),
                       [c](const LetterForms& l) { return l.upper.find(c) != l.upper.npos; });
}

bool is_lower(char32_t c) {
    if (c >= U'a' && c <= U'z') return true;
    return std::any_of(vietnamese_letters.begin(), vietnamese_letters.end(),
                       [c](const LetterForms& l) { return l.lower.find(c) != l.lower.npos; });
}

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Letters of any script: what is not a digit, space, control, punctuation or symbol of ASCII.
bool is_letter(char32_t c) {
    // Outside ASCII, anything that is not white space, a control or a combining mark counts as a
    // letter, so accented letters satisfy the student letter check.
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return !text::is_white_space(c) && !text::is_control(c) && !is_combining_mark(c);
}

char32_t fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    for (const auto& letter : vietnamese_letters) {
        if (letter.lower.find(c) != letter.lower.npos ||
            letter.upper.find(c) != letter.upper.npos) {
            return letter.base;
        }
    }
    return c;
}

std::vector<std::u32string> words(std::u32string_view name) {
    std::vector<std::u32string> out;
    std::u32string current;
    for (char32_t c : name) {
        if (text::is_white_space(c)) {
            // Runs of white space count once, so 'Đặng  Văn' gives two words.
            if (!current.empty()) out.push_back(std::exchange(current, {}));
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// Runs of letters, split at every non-letter and where a lower-case letter meets an upper-case
// one ("MatKhau" gives "mat" and "khau"), folded.
std::vector<std::u32string> letter_runs(std::u32string_view password) {
    std::vector<std::u32string> runs;
    std::u32string current;
    // previous starts at 0, which is not lower case, so the first character never splits on case.
    char32_t previous = 0;
    for (char32_t c : password) {
        const bool splits = !is_letter(c) || (is_lower(previous) && is_upper(c));
        if (splits && !current.empty()) runs.push_back(std::exchange(current, {}));
        // Non-letters only end a run and are never kept: 'Mat-Khau1' gives 'mat' and 'khau'.
        if (is_letter(c)) current.push_back(fold(c));
        previous = c;
    }
    if (!current.empty()) runs.push_back(current);
    return runs;
}

bool contains_name(std::u32string_view password, const std::u32string& name) {
    if (name.empty()) return false;
    // Names of three or more folded letters match anywhere in the folded password; shorter ones
    // must be a whole letter run, so 'an' matches 'An2024' but not 'Banana12'.
    if (name.size() >= 3) return fold_vietnamese(password).find(name) != std::u32string::npos;
    const auto runs = letter_runs(password);
    return std::find(runs.begin(), runs.end(), name) != runs.end();
}

std::optional<PasswordProblem> name_problem(std::u32string_view password,
                                            std::string_view full_name) {
    const auto parts = words(text::decode_utf8(full_name));
    if (parts.empty()) return std::nullopt;
    // The last word is taken as the given name and the first as the family name; middle words are
    // not checked.
    const auto given = fold_vietnamese(parts.back());
    const auto family = fold_vietnamese(parts.front());
    // A one-word name, or one whose first and last words fold alike, is checked only once.
    const bool one_word = family.empty() || family == given;
    if (contains_name(password, given) || (!one_word && contains_name(password, family))) {
        return PasswordProblem{"CONTAINS_NAME", "Mật khẩu không được chứa họ hoặc tên của bạn."};
    }
    return std::nullopt;
}

PasswordProblem same_as_slip() {
    return {"SAME_AS_SLIP", "Mật khẩu này giống mật khẩu trên phiếu — đặt mật khẩu khác."};
}

}  // namespace

std::u32string fold_vietnamese(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (!is_combining_mark(c)) out.push_back(fold(c));
    }
    return out;
}

std::optional<PasswordProblem> first_password_problem(std::string_view kind,
                                                      std::string_view full_name,
                                                      std::string_view password,
                                                      std::string_view slip_password) {
    // Lengths are counted in code points, not bytes, so 'Mật' counts three.
    const auto chars = text::decode_utf8(password);
    const auto has = [&](auto test) { return std::any_of(chars.begin(), chars.end(), test); };
    // Any kind other than STUDENT falls through to the stricter rules below.
    if (kind == "STUDENT") {
        if (chars.size() < 8) return PasswordProblem{"TOO_SHORT", "Cần ít nhất 8 chữ hoặc số."};
        if (!has(is_letter) || !has(is_digit)) {
            return PasswordProblem{"LETTERS_AND_DIGITS", "Cần có cả chữ và số."};
        }
        // The slip comparison is on the raw bytes and comes after the other rules, so a slip
        // password that breaks one of them reports that rule instead.
        if (password == slip_password) return same_as_slip();
        return std::nullopt;
    }
    if (chars.size() < 10) return PasswordProblem{"TOO_SHORT", "Cần ít nhất 10 ký tự."};
    if (!has(is_upper) || !has(is_lower) || !has(is_digit)) {
        return PasswordProblem{"CHARACTER_CLASSES", "Cần đủ chữ hoa, chữ thường và số."};
    }
    // The name check runs on the decoded password, before the slip comparison.
    if (auto problem = name_problem(chars, full_name)) return problem;
    if (password == slip_password) return same_as_slip();
    return std::nullopt;
}

}  // namespace veltra::server
