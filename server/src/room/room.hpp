#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "realtime/notices.hpp"
#include "room/media_token.hpp"
#include "schedule/class_sessions.hpp"

namespace veltra::server {

// A student's way into one class: the entry read, the waiting room, joining and leaving the
// room with a media token, and focus reports. Answers are JSON objects shaped like the
// schema's types; refusals name their code and reason.
class Room {
  public:
    Room(Store& store, Accounts& accounts, const ServerClock& clock, Notices& notices,
         MediaSettings media)
        : store_(store),
          accounts_(accounts),
          clock_(clock),
          notices_(notices),
          media_(std::move(media)) {}

    // The state of the class `address` names for the caller; null when there is no such class
    // in the caller's school.
    Answer room_entry(const ClassAddress& address, const CallerHeaders& caller);
    Answer class_session(const std::string& session_id, const CallerHeaders& caller);
    // Takes a place in the waiting room, or gives back the one this device already holds.
    Answer join_lobby(const ClassAddress& address, const CallerHeaders& caller);
    Answer leave_lobby(const std::string& entry_id, const CallerHeaders& caller);
    // Decides whether the caller may enter now; with outcome TOKEN a media token.
    Answer join_session(const ClassAddress& address, const nlohmann::json& arguments,
                        const CallerHeaders& caller);
    Answer leave_session(const std::string& session_id, const CallerHeaders& caller);
    Answer report_focus(const nlohmann::json& input, const CallerHeaders& caller);

  private:
    template <class Work>
    Answer change(const CallerHeaders& caller, Work&& work);
    template <class Work>
    Answer in_class(const CallerHeaders& caller, const ClassAddress& address, const Answer& missing,
                    Work&& work);

    Store& store_;
    Accounts& accounts_;
    const ServerClock& clock_;
    Notices& notices_;
    MediaSettings media_;
};

}  // namespace veltra::server
