/*
 * Builders of board operations as a client would send them, and the setup of BoardFixture. SetUp
 * opens the class board of the open class through a control action, ensures the student's
 * workspace, and records both board ids and their first page ids. Sign-ins are written straight
 * into the database. submit hands an operation to the board model directly.
 */
#include "board_fixture.hpp"

#include <atomic>

#include "accounts/credentials.hpp"

namespace veltra::server::testing {

using nlohmann::json;

pb::Op new_op(const std::string& page_id) {
    // The static atomic counter is shared by every test in the process and is never reset, so op
    // ids stay unique across fixtures.
    static std::atomic<int> counter{0};
    pb::Op op;
    op.set_op_id("op-" + std::to_string(++counter));
    op.set_page_id(page_id);
    return op;
}

pb::Op add_stroke(const std::string& page_id, const std::string& object_id,
                  const std::string& z_key) {
    pb::Op op = new_op(page_id);
    auto& object = *op.mutable_add_object()->mutable_object();
    object.set_id(object_id);
    object.set_type(pb::OBJECT_TYPE_STROKE);
    object.set_z_key(z_key);
    object.mutable_props()->set_color("blue");
    object.mutable_props()->set_size(4);
    // Six point values, added the same way for every stroke.
    for (const int value : {100, 100, 20, 5, 20, -5}) object.mutable_props()->add_points(value);
    return op;
}

pb::Op set_color(const std::string& page_id, const std::string& object_id,
                 const std::string& color) {
    pb::Op op = new_op(page_id);
    op.mutable_set_props()->set_id(object_id);
    op.mutable_set_props()->mutable_props()->set_color(color);
    return op;
}

pb::Op delete_object(const std::string& page_id, const std::string& object_id) {
    pb::Op op = new_op(page_id);
    op.mutable_delete_()->set_id(object_id);
    return op;
}

pb::Op add_page(const std::string& page_id, std::uint32_t idx) {
    pb::Op op = new_op(page_id);
    op.mutable_add_page()->set_page_id(page_id);
    op.mutable_add_page()->set_idx(idx);
    return op;
}

pb::Op clear_page(const std::string& page_id) {
    pb::Op op = new_op(page_id);
    op.mutable_clear_page()->set_scope(pb::CLEAR_SCOPE_ALL);
    return op;
}

pb::Op grant(const std::string& uid) {
    // A permission change carries no page id.
    pb::Op op = new_op();
    op.mutable_set_permission()->add_add(uid);
    return op;
}

void BoardFixture::SetUp() {
    ApiFixture::SetUp();
    const auto opened = control("board-open", {{"sessionId", open_class}});
    // An ASSERT failing here returns from SetUp and leaves the board and page ids empty.
    ASSERT_TRUE(opened.contains("id")) << opened.dump();
    class_board_ = opened.at("id").get<std::string>();
    first_page_ = opened.at("currentPageId").get<std::string>();
    const auto workspace = boards_->ensure_workspace(open_class, student_id, "");
    ASSERT_TRUE(std::holds_alternative<json>(workspace));
    workspace_ = std::get<json>(workspace).at("id").get<std::string>();
    workspace_page_ = std::get<json>(workspace).at("currentPageId").get<std::string>();
}

std::string BoardFixture::token_for(const std::string& account_id) {
    std::string token = random_token();
    // The row stores only credential_digest(token), so the returned plain token is the only copy.
    sql("INSERT INTO sign_in_sessions (token_hash, account_id, created_at) VALUES (?1, ?2, ?3)",
        {credential_digest(token), account_id, now()});
    return token;
}

pb::ServerFrame BoardFixture::submit(const std::string& board_id, const std::string& uid,
                                     BoardRole role, const pb::Op& op, std::size_t encoded_bytes) {
    return boards_
        ->submit(board_id, {uid, role, 0}, op,
                 encoded_bytes == 0 ? op.ByteSizeLong() : encoded_bytes)
        .reply;
}

std::uint64_t BoardFixture::head(const std::string& board_id) {
    // Asks for history from seq 0, at most one op, over all pages, and uses only head_seq. value()
    // throws for an unknown board.
    return boards_->history(board_id, 0, 1, "").value().head_seq();
}

}  // namespace veltra::server::testing
