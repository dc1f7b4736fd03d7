/*
 * Works on rich text stored as styled runs whose joined UTF-8 text equals the object's text, with
 * positions counted in UTF-16 code units. It converts between UTF-8 and UTF-16, mapping malformed
 * input to U+FFFD, and finds each run's UTF-16 span. From these it builds new run lists by
 * slicing, restyling, trimming and hard wrapping, and each of these ends in pack_runs, which drops
 * empty runs and merges equal-styled neighbours. Formula runs are never split or merged.
 */
#include "veltra/board/text_runs.hpp"

#include <algorithm>
#include <cstdint>

#include "veltra/board/constants.hpp"
#include "veltra/board/palette.hpp"

namespace veltra::board {
namespace {

constexpr char32_t replacement = 0xFFFD;

// White space as the UI's String.prototype.trim sees it.
bool is_white_space(char16_t u) {
    // Includes the byte order mark U+FEFF, which JavaScript's trim also strips.
    constexpr std::u16string_view spaces =
        u"\t\n\v\f\r \u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
        u"\u2009\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF";
    return spaces.find(u) != std::u16string_view::npos;
}

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one code point at `i`, advancing it; malformed sequences give U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80) return lead;
    std::size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte picks how many continuation bytes follow and the smallest value that length
    // may encode; for example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1Fu, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0Fu, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07u, min = 0x10000;
    } else {
        return replacement;
    }
    for (std::size_t k = 0; k < extra; ++k) {
        // A missing or wrong continuation byte stops here without being consumed, so the next call
        // restarts at that byte.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return replacement;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // Overlong forms, values past U+10FFFF and encoded surrogates all give U+FFFD.
    return cp < min || cp > 0x10FFFF || surrogate ? replacement : cp;
}

void append_utf8(std::string& out, char32_t cp) {
    const auto byte = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | (cp >> 6)), byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12)), byte(0x80 | ((cp >> 6) & 0x3F)), byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18)), byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F)), byte(0x80 | (cp & 0x3F));
    }
}

// Moves a cut that falls between the halves of a surrogate pair; `outwards` moves it left.
std::size_t snap_cut(std::u16string_view text, std::size_t at, bool forward) {
    at = std::min(at, text.size());
    // With forward true, a cut through a pair moves past the low half; otherwise it moves before
    // the high half. For example, in a string of one pair, cut 1 snaps to 2 or to 0.
    if (at > 0 && at < text.size() && is_high(text[at - 1]) && is_low(text[at])) {
        return forward ? at + 1 : at - 1;
    }
    return at;
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

std::vector<Span> spans_of(const std::vector<BRun>& runs) {
    std::vector<Span> spans;
    std::size_t at = 0;
    for (const BRun& run : runs) {
        const std::size_t len = utf16_length(run.text);
        spans.push_back({at, at + len});
        at += len;
    }
    return spans;
}

BRun piece_of(const BRun& run, std::size_t begin, std::size_t end) {
    BRun piece = run;
    piece.text = to_utf8(to_utf16(run.text).substr(begin, end - begin));
    return piece;
}

void apply_patch(RunStyle& style, const StylePatch& patch, bool keep_italic) {
    if (patch.color) style.color = *patch.color;
    if (patch.font_size) style.font_size = *patch.font_size;
    if (patch.bold) style.bold = *patch.bold;
    if (patch.italic && !keep_italic) style.italic = *patch.italic;
}

}  // namespace

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        // Code points above the BMP become a high and a low surrogate; for example, 0x1F600 gives
        // 0xD83D 0xDE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (is_high(u) && i + 1 < utf16.size() && is_low(utf16[i + 1])) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                 (static_cast<char32_t>(utf16[i + 1]) - 0xDC00));
            ++i;
        } else {
            // A lone surrogate becomes U+FFFD, so the output is always valid UTF-8.
            append_utf8(out, is_high(u) || is_low(u) ? replacement : u);
        }
    }
    return out;
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < utf8.size();)
        length += next_code_point(utf8, i) >= 0x10000 ? 2U : 1U;
    return length;
}

bool utf16_less(std::string_view a, std::string_view b) {
    const auto ascii = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // For ASCII, byte order equals UTF-16 order. Otherwise the two differ, since U+E000–U+FFFF
    // sort after supplementary characters in UTF-16 but before them in UTF-8.
    if (ascii(a) && ascii(b)) return a < b;
    return to_utf16(a) < to_utf16(b);
}

bool is_formula(const BRun& run) {
    return run.math.has_value();
}

bool has_math_run(const std::vector<BRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), is_formula);
}

std::string joined_text(const std::vector<BRun>& runs) {
    std::string text;
    for (const BRun& run : runs) text += run.text;
    return text;
}

bool runs_match(const std::vector<BRun>& runs, std::string_view text) {
    // A single plain run never matches, so such props fall back to their plain text with the
    // object's own style.
    return (runs.size() >= 2 || has_math_run(runs)) && joined_text(runs) == text;
}

RunStyle text_style_of(const BProps& props) {
    return {props.color.value_or(std::string(inks.front())),
            props.font_size.value_or(default_font_size), props.bold.value_or(false),
            props.italic.value_or(false)};
}

std::vector<BRun> runs_of(const BProps& props) {
    const std::string text = props.text.value_or("");
    // Runs that fail runs_match are ignored in favour of one run built from the text and the
    // object style, and empty text gives no runs.
    if (props.runs && runs_match(*props.runs, text)) return *props.runs;
    if (text.empty()) return {};
    return {BRun{text_style_of(props), text, std::nullopt}};
}

std::vector<BRun> pack_runs(std::vector<BRun> runs) {
    std::vector<BRun> packed;
    for (BRun& run : runs) {
        if (run.text.empty()) continue;
        if (!packed.empty() && !is_formula(run) && !is_formula(packed.back()) &&
            packed.back().style == run.style) {
            packed.back().text += run.text;
        } else {
            packed.push_back(std::move(run));
        }
    }
    return packed;
}

std::vector<BRun> slice_runs(const std::vector<BRun>& runs, std::size_t from, std::size_t to) {
    const std::u16string whole = to_utf16(joined_text(runs));
    // Both ends snap inward, so a pair cut by either end is left out, and a formula run is kept
    // only when the range covers it fully.
    from = snap_cut(whole, from, true);
    to = snap_cut(whole, to, false);
    std::vector<BRun> out;
    const std::vector<Span> spans = spans_of(runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t begin = std::max(spans[i].begin, from);
        const std::size_t end = std::min(spans[i].end, to);
        if (begin >= end) continue;
        if (is_formula(runs[i])) {
            if (begin == spans[i].begin && end == spans[i].end) out.push_back(runs[i]);
            continue;
        }
        out.push_back(piece_of(runs[i], begin - spans[i].begin, end - spans[i].begin));
    }
    return pack_runs(std::move(out));
}

std::vector<BRun> style_runs(const std::vector<BRun>& runs, std::size_t from, std::size_t to,
                             const StylePatch& patch) {
    const std::u16string whole = to_utf16(joined_text(runs));
    // Here the ends snap outward, so a pair cut by the range is restyled whole.
    from = snap_cut(whole, from, false);
    to = snap_cut(whole, to, true);
    std::vector<BRun> out;
    const std::vector<Span> spans = spans_of(runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Span span = spans[i];
        const std::size_t begin = std::clamp(from, span.begin, span.end);
        const std::size_t end = std::clamp(to, begin, span.end);
        if (begin >= end) {
            out.push_back(runs[i]);
            continue;
        }
        if (is_formula(runs[i])) {
            // A formula run that the range touches at all is restyled whole, except for italic.
            BRun run = runs[i];
            apply_patch(run.style, patch, true);
            out.push_back(std::move(run));
            continue;
        }
        BRun middle = piece_of(runs[i], begin - span.begin, end - span.begin);
        apply_patch(middle.style, patch, false);
        // The untouched head and tail may be empty; pack_runs drops them and merges them back with
        // neighbours of the same style.
        out.push_back(piece_of(runs[i], 0, begin - span.begin));
        out.push_back(std::move(middle));
        out.push_back(piece_of(runs[i], end - span.begin, span.end - span.begin));
    }
    return pack_runs(std::move(out));
}

std::vector<BRun> trim_runs(const std::vector<BRun>& runs) {
    const std::u16string whole = to_utf16(joined_text(runs));
    std::size_t from = 0;
    std::size_t to = whole.size();
    while (from < to && is_white_space(whole[from])) ++from;
    while (to > from && is_white_space(whole[to - 1])) --to;
    // White space is measured on the joined text, so it can span several runs, and all-white-space
    // text gives from equal to to and an empty result.
    return slice_runs(runs, from, to);
}

std::vector<BRun> hard_wrap_runs(std::vector<BRun> runs, const std::vector<std::size_t>& at) {
    std::vector<std::size_t> breaks = at;
    // From the last break backwards, so that an insertion never moves a break still to come.
    std::sort(breaks.rbegin(), breaks.rend());
    for (const std::size_t brk : breaks) {
        const std::vector<Span> spans = spans_of(runs);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // A break at brk belongs to the run holding the code unit just before it, so a break
            // at 0 or past the text is skipped.
            if (brk == 0 || brk - 1 < spans[i].begin || brk - 1 >= spans[i].end) continue;
            // After a formula, the newline goes into a new plain run with the formula's style.
            if (is_formula(runs[i])) {
                runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            BRun{runs[i].style, "\n", std::nullopt});
                break;
            }
            std::u16string text = to_utf16(runs[i].text);
            const std::size_t before = brk - 1 - spans[i].begin;
            // A space just before the break becomes the newline; otherwise a newline is inserted
            // after that unit. For example, "ab cd" broken at 3 gives "ab" and "cd", while broken
            // at 2 it leaves the space at the start of the second line.
            if (text[before] == u' ') {
                text[before] = u'\n';
            } else {
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(before) + 1, u'\n');
            }
            runs[i].text = to_utf8(text);
            break;
        }
    }
    return pack_runs(std::move(runs));
}

std::optional<RunStyle> style_at(const std::vector<BRun>& runs, std::size_t index) {
    if (runs.empty()) return std::nullopt;
    const std::vector<Span> spans = spans_of(runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // An index at a run's end takes the next run's style, and an index past all runs takes the
        // last run's style.
        if (index < spans[i].end) return runs[i].style;
    }
    return runs.back().style;
}

BProps with_runs(const BProps& props, std::vector<BRun> runs, const std::optional<RunStyle>& base) {
    BProps out = props;
    // With no runs, the style comes from base, or else from the props themselves.
    const RunStyle first = runs.empty() ? base.value_or(text_style_of(props)) : runs.front().style;
    out.text = joined_text(runs);
    out.color = first.color;
    out.font_size = first.font_size;
    out.bold = first.bold ? std::optional<bool>(true) : std::nullopt;
    out.italic = first.italic ? std::optional<bool>(true) : std::nullopt;
    if (runs.size() >= 2 || has_math_run(runs)) {
        out.runs = std::move(runs);
    } else {
        out.runs.reset();
    }
    return out;
}

bool same_text(const BProps& a, const BProps& b) {
    // Compares how the text looks, so props that differ only in unmatched runs, or in explicit
    // versus absent defaults, compare equal.
    return a.text.value_or("") == b.text.value_or("") && text_style_of(a) == text_style_of(b) &&
           runs_of(a) == runs_of(b);
}

}  // namespace veltra::board
