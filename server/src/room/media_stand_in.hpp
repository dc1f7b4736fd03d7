#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "room/media_token.hpp"

namespace veltra::server {

// The media server address this server hands out when it stands in for the media server itself.
inline constexpr const char* stand_in_media_path = "/edu/media";

// Someone else in a media room, as the stand-in shows them to the students connected to it.
struct StandInParticipant {
    std::string identity;
    std::string name;
    bool mic_on = true;
    bool cam_on = true;
    bool speaking = false;
    std::optional<std::string> quality;  // excellent, good, poor, lost; none: no score sent
};

// How the stand-in can end a student's connection: the media server's own departure reasons, and
// "lost" for a connection that stops getting through (the client stays reconnecting).
bool is_stand_in_leave_reason(std::string_view reason);
bool is_stand_in_quality(std::string_view quality);

// The development stand-in for the media server. No media server runs with the development
// server, so tests and the teacher console script what a media room would show: who else is in
// it, who speaks, connection quality, and the departures the media server would cause. The app's
// stand-in adapter reads the room with the same access tokens a real media server accepts.
class MediaStandIn {
  public:
    explicit MediaStandIn(MediaSettings settings) : settings_(std::move(settings)) {}

    // Adds or updates a participant of the room (`room` is the class session id).
    void put_participant(const std::string& room, const StandInParticipant& participant);
    // False when the room has no such participant.
    bool remove_participant(const std::string& room, const std::string& identity);
    bool set_speaking(const std::string& room, const std::string& identity, bool speaking);
    // Sets the connection quality of a participant or of a student connected to the room.
    void set_quality(const std::string& room, const std::string& identity, std::string quality);
    // Ends the student's connection with `reason` at its next read.
    void disconnect(const std::string& room, const std::string& identity, std::string reason,
                    std::int64_t now_s);

    // The room as the holder of `token` sees it at `now_s`: {participants, quality, state, leave},
    // or nothing when the token is not one of this server's, is not valid now, or names no room.
    std::optional<nlohmann::json> read(std::string_view token, std::int64_t now_s);

  private:
    struct Room {
        std::vector<StandInParticipant> participants;  // in the order they arrived
        std::map<std::string, std::string, std::less<>> quality_of;
        std::map<std::string, std::string, std::less<>> leave_of;
        std::map<std::string, std::int64_t, std::less<>> lost_at;  // seconds
    };
    StandInParticipant* find(Room& room, std::string_view identity);

    MediaSettings settings_;
    std::mutex mutex_;
    std::map<std::string, Room, std::less<>> rooms_;
};

// The claims of an HS256 token signed with `secret` and valid at `now_s`; nothing otherwise.
std::optional<nlohmann::json> verified_claims(std::string_view token, std::string_view secret,
                                              std::int64_t now_s);

}  // namespace veltra::server
