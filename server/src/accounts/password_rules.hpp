#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra::server {

// Why a chosen first password is refused: a code for the client and the sentence to show.
struct PasswordProblem {
    std::string code;
    std::string message;
};

// The rules a new password must meet. Students: 8 characters, letters and digits, not the slip
// password. Everyone else: 10 characters, upper and lower case and a digit, not the slip
// password, and no part of their name (compared without diacritics).
std::optional<PasswordProblem> first_password_problem(std::string_view kind,
                                                      std::string_view full_name,
                                                      std::string_view password,
                                                      std::string_view slip_password);

// Letters folded to lower-case ASCII without Vietnamese diacritics ("Đặng" → "dang"); other
// characters are kept as they are.
std::u32string fold_vietnamese(std::u32string_view text);

}  // namespace veltra::server
