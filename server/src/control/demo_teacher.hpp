#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/dev_control.hpp"

namespace veltra::server {

// One step the scripted teacher takes: a control action and its body.
struct TeacherMove {
    std::string action;
    nlohmann::json body;
};

inline constexpr std::int64_t demo_admit_after_ms = 3000;
inline constexpr std::int64_t demo_open_before_ms = std::int64_t{15} * 60 * 1000;

// What the teacher does on seeing today's overview at `now_ms`: seed again when the demo data
// has no lesson today (it was seeded on another day), open the lesson that is due, and let in
// every student who has waited `demo_admit_after_ms`.
std::vector<TeacherMove> demo_teacher_moves(const nlohmann::json& overview, std::int64_t now_ms);

// Runs the scripted teacher of the demo school once a second through the control actions, so
// that a newcomer always finds a lesson to enter.
class DemoTeacher {
  public:
    DemoTeacher(boost::asio::io_context& io, const DevControl& control)
        : timer_(io), control_(control) {}
    void start();

  private:
    void look();

    boost::asio::steady_timer timer_;
    const DevControl& control_;
};

}  // namespace veltra::server
