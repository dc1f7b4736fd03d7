#pragma once

#include <map>
#include <string>

namespace veltra::server::testing {

// The app's own operation documents from src/api/, so the server is tested against exactly
// what the client sends: one operation plus the fragments it spreads, transitively.
class CatalogueDocuments {
  public:
    explicit CatalogueDocuments(const std::string& api_dir);
    [[nodiscard]] std::string document(const std::string& operation) const;

  private:
    std::map<std::string, std::string> definitions_;  // name → text, operations and fragments
};

}  // namespace veltra::server::testing
