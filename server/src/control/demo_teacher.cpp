/*
 * Drives the scripted demo teacher. Once a second, DemoTeacher runs the "overview" control action,
 * turns its JSON into moves with demo_teacher_moves, and runs each move through the same
 * DevControl, logging the action and any refusal.
 */
#include "control/demo_teacher.hpp"

#include <chrono>
#include <iostream>

#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// A missing, non-string or unparsable time counts as 0.
std::int64_t instant(const json& value) {
    return value.is_string() ? parse_iso_time(value.get<std::string>()).value_or(0) : 0;
}

// Example: a SCHEDULED lesson from 09:00 to 09:45 is due from 08:45 up to, but not including,
// 09:45.
bool due(const json& session, std::int64_t now_ms) {
    return session.value("status", "") == "SCHEDULED" &&
           instant(session["startsAt"]) - demo_open_before_ms <= now_ms &&
           now_ms < instant(session["endsAt"]);
}

}  // namespace

std::vector<TeacherMove> demo_teacher_moves(const json& overview, std::int64_t now_ms) {
    const auto& sessions = overview.at("classSessions");
    // A day with no class sessions yields one "reset" move and nothing else.
    if (sessions.empty()) return {{"reset", json::object()}};
    std::vector<TeacherMove> moves;
    for (const auto& session : sessions) {
        if (due(session, now_ms)) moves.push_back({"class-open", {{"sessionId", session["id"]}}});
        // A session opened in this same pass still reads SCHEDULED in this overview, so its lobby
        // is only admitted on a later look.
        if (session.value("status", "") != "OPEN") continue;
        for (const auto& entry : session["lobby"]) {
            if (instant(entry["requestedAt"]) + demo_admit_after_ms <= now_ms) {
                moves.push_back({"lobby-admit", {{"entryId", entry["entryId"]}}});
            }
        }
    }
    return moves;
}

void DemoTeacher::start() {
    timer_.expires_after(std::chrono::seconds(1));
    // A timer error (for example, cancellation) ends the loop. Otherwise each look re-arms the
    // timer, so looks never overlap.
    timer_.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        look();
        start();
    });
}

void DemoTeacher::look() {
    const auto overview = control_.run("overview", json::object());
    const auto* seen = std::get_if<json>(&overview);
    // When the overview is refused, this round is skipped.
    if (seen == nullptr) return;
    // The overview carries the server's own time, clock offset included.
    for (const auto& move : demo_teacher_moves(*seen, instant((*seen)["now"]))) {
        const auto done = control_.run(move.action, move.body);
        const auto* refusal = std::get_if<ControlRefusal>(&done);
        std::cout << "giáo viên mẫu: " << move.action << " " << move.body.dump()
                  << (refusal != nullptr ? " — " + refusal->message : "") << std::endl;
    }
}

}  // namespace veltra::server
