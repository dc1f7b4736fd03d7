#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltra::board {

// The wire form of an object, independent of any Protocol Buffers runtime: integers in wire
// units (tenths of a unit, centi-degrees) and explicit presence where the wire has it. The
// conversions to and from the generated messages live in the wire library.
struct WireBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    friend bool operator==(const WireBox&, const WireBox&) = default;
};

struct WireRun {
    std::string text;
    std::string color;
    std::uint32_t font_size = 0;
    bool bold = false;
    bool italic = false;
    std::string math;
    friend bool operator==(const WireRun&, const WireRun&) = default;
};

struct WireProps {
    std::optional<std::string> color;
    std::optional<std::uint32_t> size;
    std::optional<WireBox> box;
    std::optional<std::string> text;
    std::optional<std::uint32_t> font_size;
    std::optional<std::string> asset_id;
    // Delta encoded: first pair absolute.
    std::vector<std::int32_t> points;
    std::optional<std::int32_t> rotation;
    std::optional<bool> locked;
    std::optional<bool> trace;
    std::optional<bool> dashed;
    std::optional<std::uint32_t> brush;
    std::string ink;
    std::optional<bool> bold;
    std::optional<bool> italic;
    // Present with an empty list: back to a single style.
    std::optional<std::vector<WireRun>> runs;
    friend bool operator==(const WireProps&, const WireProps&) = default;
};

struct WireObject {
    std::string id;
    std::int32_t type = 0;
    std::string group_id;
    std::string z_key;
    std::optional<WireProps> props;
    std::string uid;
    friend bool operator==(const WireObject&, const WireObject&) = default;
};

}  // namespace veltra::board
