#pragma once

#include <string>

#include "api_fixture.hpp"
#include "boards/boards.hpp"

namespace veltra::server::testing {

inline constexpr const char* open_class = "ses-toan-4a-open";
inline constexpr const char* teacher_id = "acc-co-lan";
inline constexpr const char* student_id = "acc-an-nguyen";
inline constexpr const char* classmate_id = "acc-binh-tran";
inline constexpr const char* outsider_id = "acc-mai-vo";  // a student of another school

// Operations as a client builds them, each with a fresh op id.
pb::Op new_op(const std::string& page_id = "");
pb::Op add_stroke(const std::string& page_id, const std::string& object_id,
                  const std::string& z_key = "k0");
pb::Op set_color(const std::string& page_id, const std::string& object_id,
                 const std::string& color);
pb::Op delete_object(const std::string& page_id, const std::string& object_id);
pb::Op add_page(const std::string& page_id, std::uint32_t idx = 0);
pb::Op clear_page(const std::string& page_id);
pb::Op grant(const std::string& uid);

// The class of the demo seed with its class board open, the student's workspace, and
// sign-ins made directly in the database (the student app refuses teachers).
class BoardFixture : public ApiFixture {
  protected:
    void SetUp() override;

  public:
    // A signed-in session of the account; its token.
    std::string token_for(const std::string& account_id);
    // Submits at the model, as `uid` in `role`; the reply frame.
    pb::ServerFrame submit(const std::string& board_id, const std::string& uid, BoardRole role,
                           const pb::Op& op, std::size_t encoded_bytes = 0);
    pb::ServerFrame as_teacher(const pb::Op& op) {
        return submit(class_board_, teacher_id, BoardRole::staff, op);
    }
    pb::ServerFrame as_student(const pb::Op& op) {
        return submit(class_board_, student_id, BoardRole::student, op);
    }
    // The board's latest seq.
    std::uint64_t head(const std::string& board_id);

    std::string class_board_;
    std::string first_page_;
    std::string workspace_;
    std::string workspace_page_;
};

}  // namespace veltra::server::testing
