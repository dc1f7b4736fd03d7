#pragma once

#include "veltra/board/object.hpp"
#include "veltra/board/wire_props.hpp"

namespace veltra::board {

// Wire → memory. Points decoded; colour, asset id and ink only when non-empty; size, text, font
// size, rotation and locked when present; box divided by 10; trace, dashed, bold and italic only
// when true; brush when non-zero; runs only with two or more items or a formula item.
// Coordinates are clamped to ±coord_limit tenths and font sizes to font_size_limit.
BProps from_wire_props(const WireProps& wire);
// Memory → wire. Size max(1, round); box and points in rounded tenths; rotation, locked, trace,
// dashed, brush, bold and italic sent as they are (false included), so that clearing a flag
// reaches a server that merges present fields; an empty runs list is sent present and empty.
WireProps to_wire_props(const BProps& props);
// For a text box: bold and italic forced to explicit booleans and runs to the valid runs or an
// empty list, so that a set-props that returns a box to one style clears the server's styling.
BProps text_wire(const BProps& props);

BObject from_wire_object(const WireObject& wire);
WireObject to_wire_object(const BObject& object, const std::string& owner = {});

}  // namespace veltra::board
