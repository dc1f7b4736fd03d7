#pragma once

#include "veltra/board/wire_props.hpp"

namespace veltra::board {

// Why the server refuses a text box with formulas ("MATH_INVALID"); ok when it passes.
enum class MathFault {
    ok,
    latex_too_long,
    unbalanced,
    too_deep,
    bad_character,
    empty_text_form,
    text_too_long,
};

// The server's checks of every formula run of a set of props, without parsing LaTeX: LaTeX of
// at most math_run_max_bytes, balanced braces and \begin/\end environments, nesting of at most
// math_depth_max, no control or format characters (LaTeX or text form), a non-empty text form,
// and at most math_text_max UTF-16 code units of box text. Props without formulas pass.
MathFault check_math(const WireProps& props);

}  // namespace veltra::board
