#pragma once

#include <cstdint>
#include <string>

#include "http/graphql_http.hpp"
#include "storage/refusal.hpp"
#include "storage/store.hpp"

namespace veltra::server {

// What decides whether a class session can be entered, as stored by the timetable and the room.
struct EntryFacts {
    std::string status;  // SCHEDULED, OPEN, ENDED or CANCELLED
    std::int64_t ends_at = 0;
    bool room_locked = false;
    bool removed = false;  // the viewer was removed from this class session
};

// The entry state of a class session for one viewer at `now`: OPEN, NOT_YET, ENDED,
// ROOM_LOCKED or REMOVED. A scheduled class nobody opened counts as ended once its time is over.
std::string entry_state(const EntryFacts& facts, std::int64_t now);

// Whether the class session was (or is) actually held, so it has a room and a record.
bool was_held(const std::string& status);

// The student's day: today's lessons in the school's time zone, the next lesson after today,
// and the summary card of an ended class.
class Schedule {
  public:
    Schedule(Store& store, const ServerClock& clock) : store_(store), clock_(clock) {}

    Answer my_day(const CallerHeaders& caller);
    Answer card_summary(const CallerHeaders& caller, const std::string& session_id);

  private:
    Store& store_;
    const ServerClock& clock_;
};

}  // namespace veltra::server
