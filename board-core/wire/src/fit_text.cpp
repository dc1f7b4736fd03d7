/*
 * Measures props by the encoded size of their text wire form. A styled text box over text_op_bytes
 * collapses to one run holding the whole text in the first run's style, and props_too_large
 * reports props still over the limit after that.
 */
#include "veltra/board/wire/fit_text.hpp"

#include "veltra/board/constants.hpp"
#include "veltra/board/props_codec.hpp"
#include "veltra/board/text_runs.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::board {

std::size_t encoded_props_size(const BProps& props) {
    return to_proto_props(text_wire(props)).ByteSizeLong();
}

BProps fit_text(const BProps& props) {
    // Props without runs, with a math run, or already within the limit are returned untouched.
    if (!props.runs || props.runs->empty() || has_math_run(*props.runs) ||
        encoded_props_size(props) <= text_op_bytes) {
        return props;
    }
    const BRun& first = props.runs->front();
    return with_runs(props, {BRun{first.style, props.text.value_or(""), std::nullopt}});
}

bool props_too_large(const BProps& props) {
    return encoded_props_size(fit_text(props)) > text_op_bytes;
}

}  // namespace veltra::board
