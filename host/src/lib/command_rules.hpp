#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::host {

// Fixed refusal texts of the host commands; the UI layer shows or logs them as they are.
namespace errors {
inline constexpr const char* invalid_link = "đường dẫn không hợp lệ";
inline constexpr const char* settings_unavailable = "không mở được Cài đặt trên máy này";
inline constexpr const char* invalid_share_surface = "kiểu chia sẻ không hợp lệ";
inline constexpr const char* invalid_secret_name = "tên bí mật không hợp lệ";
inline constexpr const char* invalid_value = "giá trị không hợp lệ";
}  // namespace errors

// The label under which this machine appears in the student's list of devices, built from the
// raw computer name (may be empty or malformed).
std::string device_label(std::string_view raw_name);

// The raw computer name: the COMPUTERNAME override when set and non-blank, else the host name.
std::string raw_computer_name(const char* computername_variable, std::string_view host_name);

// Only plain web links leave the app, and only when nothing in them could split an argument.
bool is_openable_link(std::string_view url);

// The three secrets the app keeps; any other name is refused.
bool is_secret_name(std::string_view name);
inline constexpr std::size_t secret_value_max_bytes = 512;
// 1 to 512 bytes, without NUL.
bool is_secret_value(std::string_view value);

enum class PrivacyPage { microphone, camera };
// "mic" and "both" open the microphone page, "cam" the camera page; anything else is refused.
std::optional<PrivacyPage> privacy_page_of(std::string_view which);

bool is_share_surface(std::string_view surface);

}  // namespace veltra::host
