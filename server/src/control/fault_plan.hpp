#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "accounts/accounts.hpp"
#include "http/graphql_http.hpp"

namespace veltra::server {

// What the tests ask the server to do to one named GraphQL operation: answer late, refuse it,
// or both.
struct OperationFault {
    std::int64_t delay_ms = 0;
    std::optional<Refusal> refusal;
};

// The faults in force, by operation name. Shared by the control API and the GraphQL endpoint.
class FaultPlan {
  public:
    void set(const std::string& operation, OperationFault fault);
    void remove(const std::string& operation);
    void clear();
    [[nodiscard]] std::optional<OperationFault> for_operation(const std::string& operation) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, OperationFault, std::less<>> faults_;
};

// The service with the plan applied before it runs: a delayed operation waits on the calling
// thread, a refused one is answered with its refusal and never runs.
GraphqlService with_faults(GraphqlService service, std::shared_ptr<const FaultPlan> plan);

}  // namespace veltra::server
