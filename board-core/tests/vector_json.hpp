#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "veltra/board/apply.hpp"
#include "veltra/board/int_xf.hpp"
#include "veltra/board/object.hpp"
#include "veltra/board/page_state.hpp"
#include "veltra/board/wire/proto_convert.hpp"

// Reading and writing the shared board vectors (testdata/board, format in its README).
namespace veltra::board::vectors {

using nlohmann::json;

struct NamedVector {
    std::string file;
    std::string name;
    json body;
};

// Names the vector in test output.
void PrintTo(const NamedVector& vector, std::ostream* os);  // NOLINT(readability-identifier-naming)

// Every vector of every file in the folder, in file then list order.
std::vector<NamedVector> load_all(const std::filesystem::path& folder);

pb::Op op_of(const json& step);
// ObjectProps in Protocol Buffers JSON.
pb::ObjectProps wire_props_of(const json& props);
PageState page_of(const json& page);
// The page in the vectors' canonical form: objects bottom first, in their wire form.
json page_json(const PageState& page);
// An expected page normalised through the same wire messages.
json normalised_page(const json& page);
json change_json(const PageChange& change);

IntXf xf_of(const json& xf);
json xf_json(const IntXf& xf);
std::vector<BRun> runs_of_json(const json& runs);
json runs_json(const std::vector<BRun>& runs);
// Memory props: {color, size, box {x, y, w, h}, text, fontSize, assetId, points, rotation, locked,
// trace, dashed, brush, ink (base64), bold, italic, runs}.
BProps props_of_json(const json& props);
std::string base64_decode(const std::string& text);
std::string base64_encode(const std::string& bytes);

}  // namespace veltra::board::vectors
