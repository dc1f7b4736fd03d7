/*
 * MediaStandIn keeps per-room participants, connection losses, pending departure reasons and link
 * qualities under one mutex. It answers a token holder's read with their connection state and the
 * other participants. verified_claims checks an HS256-signed three-part token and its nbf and exp
 * times before read relies on its sub and video.room claims. Every method that takes a room name
 * creates that room on first use.
 */
#include "room/media_stand_in.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace veltra::server {
namespace {

using nlohmann::json;

// Accepted values for leave reasons and quality levels, checked by the two is_ functions.
constexpr std::array leave_reasons{"duplicate", "removed", "roomDeleted", "other", "lost"};
constexpr std::array qualities{"excellent", "good", "poor", "lost"};

std::optional<std::string> from_base64url(std::string_view text) {
    // Decoded bytes are never longer than the text, so a buffer of the text's length is enough
    // before trimming to the decoded length.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::int64_t integer_claim(const json& claims, const char* key) {
    const auto found = claims.find(key);
    // Absent or non-integer claims read as 0.
    return found != claims.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

const std::string* text_claim(const json& claims, const char* key) {
    // The pointer points into claims and is valid only while that JSON lives.
    const auto found = claims.find(key);
    return found != claims.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                       : nullptr;
}

// speaking is reported true only while the mic is on.
json participant_json(const StandInParticipant& participant) {
    return {{"identity", participant.identity},
            {"name", participant.name},
            {"micOn", participant.mic_on},
            {"camOn", participant.cam_on},
            {"speaking", participant.speaking && participant.mic_on},
            {"quality", participant.quality ? json(*participant.quality) : json(nullptr)}};
}

}  // namespace

bool is_stand_in_leave_reason(std::string_view reason) {
    return std::ranges::find(leave_reasons, reason) != leave_reasons.end();
}

bool is_stand_in_quality(std::string_view quality) {
    return std::ranges::find(qualities, quality) != qualities.end();
}

std::optional<json> verified_claims(std::string_view token, std::string_view secret,
                                    std::int64_t now_s) {
    const auto first = token.find('.');
    // When there is no first dot, npos is passed through and the next check rejects the token.
    const auto second = token.find('.', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
    const auto signing_input = token.substr(0, second);
    const auto signature = token.substr(second + 1);
    // The signature covers header.payload, the text up to the second dot, and is checked before
    // anything is decoded.
    const auto expected = hs256_mac(signing_input, secret);
    // Sizes are compared first because sodium_memcmp needs equal lengths; it then compares in
    // constant time.
    if (signature.size() != expected.size() ||
        sodium_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
        return std::nullopt;
    }
    const auto header = from_base64url(token.substr(0, first));
    const auto payload = from_base64url(token.substr(first + 1, second - first - 1));
    if (!header || !payload) return std::nullopt;
    // Parsing with exceptions off turns malformed JSON into a discarded value, which fails the
    // is_object check.
    const auto header_json = json::parse(*header, nullptr, false);
    if (!header_json.is_object() || header_json.value("alg", "") != "HS256") return std::nullopt;
    auto claims = json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    // With now_s 1000, a token whose nbf is 1001 or whose exp is 999 is refused. A missing exp
    // reads as 0 and is refused for any positive now_s, while a missing nbf never blocks.
    if (integer_claim(claims, "nbf") > now_s || integer_claim(claims, "exp") < now_s) {
        return std::nullopt;
    }
    return claims;
}

StandInParticipant* MediaStandIn::find(Room& room, std::string_view identity) {
    const auto found =
        std::ranges::find(room.participants, identity, &StandInParticipant::identity);
    return found == room.participants.end() ? nullptr : &*found;
}

// An existing identity gets its whole record replaced; a new one is appended.
void MediaStandIn::put_participant(const std::string& room, const StandInParticipant& participant) {
    const std::scoped_lock lock(mutex_);
    auto& place = rooms_[room];
    if (auto* known = find(place, participant.identity)) {
        *known = participant;
    } else {
        place.participants.push_back(participant);
    }
}

bool MediaStandIn::remove_participant(const std::string& room, const std::string& identity) {
    const std::scoped_lock lock(mutex_);
    // rooms_[room] creates the room if absent, so removing from an unknown room leaves an empty
    // room behind and returns false.
    auto& participants = rooms_[room].participants;
    return std::erase_if(participants, [&](const StandInParticipant& participant) {
               return participant.identity == identity;
           }) > 0;
}

bool MediaStandIn::set_speaking(const std::string& room, const std::string& identity,
                                bool speaking) {
    const std::scoped_lock lock(mutex_);
    auto* participant = find(rooms_[room], identity);
    if (participant == nullptr) return false;
    participant->speaking = speaking;
    return true;
}

void MediaStandIn::set_quality(const std::string& room, const std::string& identity,
                               std::string quality) {
    const std::scoped_lock lock(mutex_);
    // The quality is stored for the identity even when no participant has it yet, so the
    // identity's own read still reports it.
    auto& place = rooms_[room];
    if (auto* participant = find(place, identity)) {
        participant->quality = quality;
    }
    place.quality_of[identity] = std::move(quality);
}

void MediaStandIn::disconnect(const std::string& room, const std::string& identity,
                              std::string reason, std::int64_t now_s) {
    const std::scoped_lock lock(mutex_);
    auto& place = rooms_[room];
    // A loss records its time, which read reports as reconnecting; any other reason is kept until
    // the next read, and a newer reason replaces it.
    if (reason == "lost") {
        place.lost_at[identity] = now_s;
    } else {
        place.leave_of[identity] = std::move(reason);
    }
}

std::optional<json> MediaStandIn::read(std::string_view token, std::int64_t now_s) {
    const auto claims = verified_claims(token, settings_.secret, now_s);
    if (!claims) return std::nullopt;
    const auto* identity = text_claim(*claims, "sub");
    const auto video = claims->find("video");
    if (identity == nullptr || video == claims->end() || !video->is_object()) return std::nullopt;
    const auto* room_name = text_claim(*video, "room");
    if (room_name == nullptr) return std::nullopt;

    const std::scoped_lock lock(mutex_);
    auto& room = rooms_[*room_name];
    // A connection made with a token minted after the loss gets through again.
    if (const auto lost = room.lost_at.find(*identity);
        lost != room.lost_at.end() && lost->second < integer_claim(*claims, "nbf")) {
        // A loss at 100 is cleared by a token with nbf 105, but not by one with nbf 100, since the
        // test is strict.
        room.lost_at.erase(lost);
    }
    json answer{{"state", room.lost_at.contains(*identity) ? "reconnecting" : "connected"},
                {"leave", nullptr},
                {"quality", nullptr},
                {"participants", json::array()}};
    // A departure is told once, like the media server's own disconnect message.
    if (const auto leave = room.leave_of.find(*identity); leave != room.leave_of.end()) {
        // Erasing after copying means a second read reports leave as null.
        answer["leave"] = leave->second;
        room.leave_of.erase(leave);
    }
    if (const auto quality = room.quality_of.find(*identity); quality != room.quality_of.end()) {
        answer["quality"] = quality->second;
    }
    // The reader is left out of its own participants list.
    for (const auto& participant : room.participants) {
        if (participant.identity != *identity) {
            answer["participants"].push_back(participant_json(participant));
        }
    }
    return answer;
}

}  // namespace veltra::server
