/*
 * Loads every .graphql file in a directory and splits it into top-level query, mutation and
 * fragment definitions keyed by name, replacing any earlier definition of the same name.
 * document() then builds one text from an operation plus every fragment it spreads, directly or
 * through other fragments, and throws when a name has no definition.
 */
#include "catalogue_documents.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace veltra::server::testing {
namespace {

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Top-level definitions of a document: from a keyword at depth 0 to its closing brace.
void split_definitions(const std::string& text, std::map<std::string, std::string>& out) {
    static const std::regex head(R"(^(query|mutation|fragment)\s+([A-Za-z_][A-Za-z0-9_]*))");
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::smatch match;
        const std::string rest = text.substr(pos);
        const auto line_end = rest.find('\n');
        const std::string line = rest.substr(0, line_end);
        // The keyword has to open the line, so indented definitions are passed over along with the
        // text between definitions.
        if (std::regex_search(line, match, head)) {
            int depth = 0;
            std::size_t end = pos;
            for (bool opened = false; end < text.size(); ++end) {
                if (text[end] == '{') {
                    ++depth;
                    opened = true;
                } else if (text[end] == '}' && --depth == 0 && opened) {
                    break;
                }
            }
            // With no closing brace, end reaches text.size(), the definition runs to the end of
            // the text and the loop stops.
            out[match[2]] = text.substr(pos, end + 1 - pos);
            pos = end + 1;
        } else {
            pos += line_end == std::string::npos ? rest.size() : line_end + 1;
        }
    }
}

}  // namespace

CatalogueDocuments::CatalogueDocuments(const std::string& api_dir) {
    for (const auto& entry : std::filesystem::directory_iterator(api_dir)) {
        if (entry.path().extension() == ".graphql")
            split_definitions(read(entry.path()), definitions_);
    }
}

std::string CatalogueDocuments::document(const std::string& operation) const {
    static const std::regex spread(R"(\.\.\.\s*([A-Za-z_][A-Za-z0-9_]*))");
    std::set<std::string> included;
    std::vector<std::string> pending{operation};
    std::string document;
    while (!pending.empty()) {
        const auto name = pending.back();
        pending.pop_back();
        // A name already added is skipped, so a fragment spread twice, or spreads that refer back
        // to each other, appear once.
        if (!included.insert(name).second) continue;
        const auto it = definitions_.find(name);
        if (it == definitions_.end()) throw std::runtime_error("no definition " + name);
        document += it->second + "\n";
        for (std::sregex_iterator m(it->second.begin(), it->second.end(), spread), end; m != end;
             ++m) {
            // "... on Type" is an inline fragment, not a spread of a named fragment.
            if ((*m)[1] != "on") pending.push_back((*m)[1]);
        }
    }
    return document;
}

}  // namespace veltra::server::testing
