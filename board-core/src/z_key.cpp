#include "veltra/board/z_key.hpp"

#include <algorithm>

#include "veltra/board/text_runs.hpp"

namespace veltra::board {
namespace {

constexpr std::size_t time_digits = 9;
constexpr std::size_t counter_digits = 2;
constexpr std::size_t key_length = time_digits + counter_digits;
constexpr char top_ascii = '~';

std::string base36(std::uint64_t v, std::size_t width) {
    std::string out;
    do {
        const auto digit = static_cast<char>(v % 36);
        out.push_back(digit < 10 ? static_cast<char>('0' + digit)
                                 : static_cast<char>('a' + digit - 10));
        v /= 36;
    } while (v != 0);
    if (out.size() < width) out.append(width - out.size(), '0');
    std::reverse(out.begin(), out.end());
    return out;
}

// The smallest base-36 digit above c, or the next ASCII character past 'z'.
char successor(char c) {
    if (c < '0') return '0';
    if (c >= '9' && c < 'a') return 'a';
    return static_cast<char>(c + 1);
}

}  // namespace

std::string time_z_key(std::int64_t now_ms, std::uint32_t counter) {
    return base36(static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0)), time_digits) +
           base36(counter % z_key_counter_mod, counter_digits);
}

std::string key_above(std::string_view top) {
    const std::u16string units = to_utf16(top);
    // A longer key with the same beginning is greater.
    if (units.size() < key_length)
        return std::string(top) + std::string(key_length - units.size(), '0');
    // Like an odometer over the first 11 code units: the rightmost unit that can still grow
    // within ASCII grows, and the units after it restart from '0'.
    for (std::size_t i = key_length; i-- > 0;) {
        if (units[i] < static_cast<char16_t>(top_ascii)) {
            return to_utf8(units.substr(0, i)) + successor(static_cast<char>(units[i])) +
                   std::string(key_length - i - 1, '0');
        }
    }
    // Only a foreign key whose first 11 code units are all '~' or beyond gets here.
    return std::string(top) + 'z';
}

std::string next_z_key(const PageState* page, std::int64_t now_ms, ZKeyCounter& counter) {
    counter.value = (counter.value + 1) % z_key_counter_mod;
    std::string key = time_z_key(now_ms, counter.value);
    if (page == nullptr) return key;
    const std::string* top = nullptr;
    for (const auto& entry : page->objects) {
        if (top == nullptr || utf16_less(*top, entry.second.z_key)) top = &entry.second.z_key;
    }
    if (top != nullptr && !utf16_less(*top, key)) return key_above(*top);
    return key;
}

}  // namespace veltra::board
