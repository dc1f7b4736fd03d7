/*
 * Registers the control actions that act on the server itself: shifting its clock, delaying or
 * refusing named GraphQL operations through a FaultPlan, clearing those faults, and resetting
 * storage to seed data. All four handlers share one heap-held ServerControlTargets, so the clock,
 * fault plan and store it refers to must outlive the DevControl. A reset reads the seed file first
 * and then, in one store.with call, collects the live sign-ins and replaces the data. Only when
 * that succeeds does it clear the faults and pass the dropped sign-ins to the listener.
 */
#include "control/server_control.hpp"

#include "storage/seed.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// A missing or non-integer offsetMs is refused before the clock is touched; the answer reads
// offset_ms and now_ms back after the shift, so it shows whatever the clock now holds.
ControlResult set_clock(ServerClock& clock, const json& body) {
    const auto offset = integer_member(body, "offsetMs");
    if (!offset) return bad_control_request("cần offsetMs (số nguyên, mili giây)");
    clock.shift(*offset);
    return json{{"offsetMs", clock.offset_ms()}, {"now", clock.now_ms()}};
}

// Upper bound on an injected delay (two minutes), checked inclusively below.
constexpr std::int64_t max_fault_delay_ms = 120'000;

// A delay is optional but, when present, must be an integer from 0 to 120000. A refusal is built
// only when a code is given, with an empty reason and a default message filling any gaps. A body
// that yields neither a delay nor a code removes the operation's fault, so posting just
// {operation} clears it.
ControlResult set_operation_fault(FaultPlan& faults, const json& body) {
    const auto* operation = text_member(body, "operation");
    if (operation == nullptr) return bad_control_request("cần operation (tên thao tác GraphQL)");
    OperationFault fault;
    // Checked with contains so an absent delayMs keeps the default, while a present but
    // non-integer one is refused.
    if (body.contains("delayMs")) {
        const auto delay = integer_member(body, "delayMs");
        if (!delay || *delay < 0 || *delay > max_fault_delay_ms) {
            return bad_control_request("delayMs phải từ 0 đến 120000");
        }
        fault.delay_ms = *delay;
    }
    if (const auto* code = text_member(body, "code")) {
        const auto* reason = text_member(body, "reason");
        const auto* message = text_member(body, "message");
        fault.refusal = Refusal{*code, reason != nullptr ? *reason : "",
                                message != nullptr ? *message : "Máy chủ từ chối (thử nghiệm)"};
    }
    // Zero delay and no refusal means no fault at all, so the entry is dropped instead of being
    // stored as a no-op; {operation:"login", delayMs:0} answers cleared:true.
    if (fault.delay_ms == 0 && !fault.refusal) {
        faults.remove(*operation);
        return json{{"operation", *operation}, {"cleared", true}};
    }
    faults.set(*operation, fault);
    return json{{"operation", *operation},
                {"delayMs", fault.delay_ms},
                {"refused", fault.refusal.has_value()}};
}

// Token digests of every sign-in with no revocation time; if the query cannot be prepared the list
// is simply empty.
std::vector<std::string> live_sign_ins(Database& db) {
    std::vector<std::string> digests;
    auto prepared = db.query("SELECT token_hash FROM sign_in_sessions WHERE revoked_at IS NULL");
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        while (rows->step()) digests.push_back(rows->text(0));
    }
    return digests;
}

ControlResult reset_to_seed(const ServerControlTargets& targets) {
    auto seed = read_seed_file(targets.seed_file);
    if (auto* error = std::get_if<std::string>(&seed)) return control_conflict(*error);
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(targets.clock.now_ms()));
    std::vector<std::string> dropped;
    // Reading the digests and replacing the data in one store.with call means the list matches the
    // data that was just wiped.
    auto failure = targets.store.with([&](Database& db) {
        dropped = live_sign_ins(db);
        // std::get is sound here because the error alternative already returned at the check
        // above.
        return replace_with_seed(db, std::get<json>(seed), now);
    });
    // On failure the fault plan and the sign-in listener are left untouched.
    if (failure) return control_conflict(*failure);
    targets.faults.clear();
    if (targets.on_sign_ins_dropped) targets.on_sign_ins_dropped(dropped);
    return json{{"reset", true}, {"signInsDropped", dropped.size()}};
}

}  // namespace

void add_server_actions(DevControl& control, ServerControlTargets targets) {
    // The targets are moved into one shared_ptr that every lambda copies, so the seed path and
    // listener live as long as any registered action.
    auto shared = std::make_shared<ServerControlTargets>(std::move(targets));
    control.add("clock-set", "Lệch đồng hồ máy chủ: {offsetMs}",
                [shared](const json& body) { return set_clock(shared->clock, body); });
    control.add("operation-fault",
                "Làm chậm hoặc từ chối một thao tác: {operation, delayMs?, code?, reason?, "
                "message?}; không có delayMs và code thì bỏ",
                [shared](const json& body) { return set_operation_fault(shared->faults, body); });
    control.add("faults-clear", "Bỏ mọi lỗi giả lập", [shared](const json&) -> ControlResult {
        shared->faults.clear();
        return json{{"cleared", true}};
    });
    control.add("reset", "Đưa dữ liệu về bản mẫu (mọi phiên đăng nhập kết thúc)",
                [shared](const json&) { return reset_to_seed(*shared); });
}

}  // namespace veltra::server
