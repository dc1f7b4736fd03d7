/*
 * Registers "update-feed", which edits the feed's delivery settings key by key. It starts from the
 * current settings, overrides only the keys present in the body, stores the result and answers
 * with it. Any invalid key returns before set_delivery, so a rejected request changes nothing.
 */
#include "control/update_feed_control.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// An unset cutAfter is answered as JSON null, mirroring how a client clears it.
json settings_of(const FeedDelivery& delivery) {
    return {{"declareLength", delivery.declare_length},
            {"bytesPerSecond", delivery.bytes_per_second},
            {"cutAfter", delivery.cut_after ? json(*delivery.cut_after) : json(nullptr)}};
}

}  // namespace

void add_update_feed_actions(DevControl& control, UpdateFeed& feed) {
    control.add(
        "update-feed",
        "Cách gửi gói cập nhật: declareLength, bytesPerSecond (0: không giới hạn), cutAfter "
        "(ngắt kết nối sau chừng ấy byte; null: không ngắt)",
        [&feed](const json& body) -> ControlResult {
            auto delivery = feed.delivery();
            if (body.contains("declareLength")) {
                const auto declare = flag_member(body, "declareLength");
                if (!declare) return bad_control_request("declareLength phải là true hoặc false");
                delivery.declare_length = *declare;
            }
            if (body.contains("bytesPerSecond")) {
                const auto rate = integer_member(body, "bytesPerSecond");
                // Negative rates are refused before the cast to unsigned, where they would wrap to
                // huge values; 0 means no limit.
                if (!rate || *rate < 0) return bad_control_request("bytesPerSecond không hợp lệ");
                delivery.bytes_per_second = static_cast<std::uint64_t>(*rate);
            }
            if (body.contains("cutAfter")) {
                const auto cut = integer_member(body, "cutAfter");
                // Null is tested first so it clears the cut instead of being rejected as a
                // non-integer; a cutAfter of 0 is accepted and stored as a cut after zero bytes.
                if (body["cutAfter"].is_null()) {
                    delivery.cut_after.reset();
                } else if (!cut || *cut < 0) {
                    return bad_control_request("cutAfter không hợp lệ");
                } else {
                    delivery.cut_after = static_cast<std::uint64_t>(*cut);
                }
            }
            feed.set_delivery(delivery);
            return settings_of(delivery);
        });
}

}  // namespace veltra::server
