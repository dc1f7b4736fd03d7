/*
 * Keeps a mutex-guarded map from GraphQL operation name to an injected fault, and wraps a
 * GraphqlService so that each request looks up its operationName in that map before running. set
 * replaces any earlier fault for a name, and for_operation returns a copy, so a caller holds
 * nothing inside the map once the lock is released. The wrapper sleeps for the fault's delay on
 * the calling thread, then either answers with a GraphQL error body built from the refusal or runs
 * the service unchanged.
 */
#include "control/fault_plan.hpp"

#include <thread>

namespace veltra::server {

void FaultPlan::set(const std::string& operation, OperationFault fault) {
    const std::lock_guard lock(mutex_);
    faults_[operation] = std::move(fault);
}

void FaultPlan::remove(const std::string& operation) {
    const std::lock_guard lock(mutex_);
    faults_.erase(operation);
}

void FaultPlan::clear() {
    const std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<OperationFault> FaultPlan::for_operation(const std::string& operation) const {
    const std::lock_guard lock(mutex_);
    const auto found = faults_.find(operation);
    if (found == faults_.end()) return std::nullopt;
    return found->second;
}

namespace {

nlohmann::ordered_json refusal_answer(const Refusal& refusal) {
    nlohmann::ordered_json extensions{{"code", refusal.code}};
    if (!refusal.reason.empty()) extensions["reason"] = refusal.reason;
    // The error body carries data null and one error whose extensions hold the refusal code, plus
    // reason only when it is non-empty.
    return {{"errors", {{{"message", refusal.message}, {"extensions", extensions}}}},
            {"data", nullptr}};
}

}  // namespace

GraphqlService with_faults(GraphqlService service, std::shared_ptr<const FaultPlan> plan) {
    return [service = std::move(service), plan = std::move(plan)](
               const nlohmann::json& body,
               const CallerHeaders& caller) -> std::variant<nlohmann::ordered_json, BadRequest> {
        // A body that is not an object, or whose operationName is missing, null or not a string,
        // gets no fault and goes straight to the service.
        const auto name =
            body.is_object() ? body.value("operationName", nlohmann::json()) : nlohmann::json();
        const auto fault =
            name.is_string() ? plan->for_operation(name.get<std::string>()) : std::nullopt;
        if (!fault) return service(body, caller);
        if (fault->delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
        }
        if (fault->refusal) return refusal_answer(*fault->refusal);
        return service(body, caller);
    };
}

}  // namespace veltra::server
