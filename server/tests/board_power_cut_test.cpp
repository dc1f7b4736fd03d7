// Writers flood a class board over real sockets while the machine loses power at random
// moments: the database sits on a VFS that forgets every write not yet synced. After each
// cut the server starts again on what reached the disk, and every operation a writer saw
// acknowledged must be in the history at the seq of its Ack, with no gap.
#include <random>

#include "collab_socket_fixture.hpp"
#include "power_cut_vfs.hpp"

namespace veltra::server::testing {
namespace {

struct Acked {
    std::string op_id;
    std::uint64_t seq = 0;
};

class BoardPowerCutTest : public CollabSocketTest {
  protected:
    // Strokes one after the other, each once the previous one is answered, until an answer
    // is not an Ack or the socket closes. The acknowledged ones.
    std::vector<Acked> write_until_cut(const std::string& token, const std::string& name) {
        std::vector<Acked> acked;
        auto socket = open({"bearer." + token, CollabHub::protocol});
        socket->hello(class_board_);
        const auto greeting = socket->next();
        if (!greeting || !greeting->has_hello_ok()) return acked;
        for (int n = 0;; ++n) {
            mono_ms_ += 25;  // the hub's clock: keeps every writer inside its rate
            const auto stroke =
                add_stroke(first_page_, name + "-" + std::to_string(n), name + std::to_string(n));
            socket->op(stroke);
            const auto answer = answer_to(*socket, stroke.op_id());
            if (!answer || !answer->has_ack()) return acked;
            acked.push_back({stroke.op_id(), answer->ack().seq()});
        }
    }

    // The Ack or Reject of `op_id`, skipping what other writers cause; none once closed.
    static std::optional<pb::ServerFrame> answer_to(BoardSocket& socket, const std::string& op_id) {
        while (auto frame = socket.next()) {
            if (frame->has_close()) return std::nullopt;
            if (frame->has_ack() && frame->ack().op_id() == op_id) return frame;
            if (frame->has_reject() && frame->reject().op_id() == op_id) return frame;
        }
        return std::nullopt;
    }

    // Every committed operation of the class board.
    std::vector<pb::BoardOp> full_history() {
        std::vector<pb::BoardOp> records;
        for (std::uint64_t since = 0;;) {
            const auto page = boards_->history(class_board_, since, Boards::ops_page_max, "");
            if (!page || page->ops().empty()) return records;
            records.insert(records.end(), page->ops().begin(), page->ops().end());
            since = records.back().seq();
            if (!page->more()) return records;
        }
    }

    // Runs the writers on a server whose disk forgets unsynced writes, cuts the power after
    // `cut_after`, and brings the server back on an ordinary disk. What the writers saw
    // acknowledged.
    std::vector<Acked> flood_and_cut(const std::vector<std::string>& tokens, Durability durability,
                                     std::chrono::milliseconds cut_after) {
        stop_server();
        reopen({durability, PowerCutVfs::name});
        start_server({});
        std::vector<std::vector<Acked>> acked(tokens.size());
        {
            std::vector<std::jthread> writers;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                writers.emplace_back([&, i] {
                    acked[i] = write_until_cut(
                        tokens[i], "c" + std::to_string(cycle_) + "w" + std::to_string(i));
                });
            }
            std::this_thread::sleep_for(cut_after);
            PowerCutVfs::cut();
        }
        stop_server();
        reopen();
        start_server({});
        ++cycle_;
        std::vector<Acked> all;
        for (auto& each : acked) all.insert(all.end(), each.begin(), each.end());
        return all;
    }

    int cycle_ = 0;  // names the strokes of each flood apart
};

TEST_F(BoardPowerCutTest, EveryAcknowledgedOperationSurvivesAPowerCut) {
    PowerCutVfs::install();
    control("board-grant", {{"sessionId", open_class}, {"accountId", student_id}});
    control("board-grant", {{"sessionId", open_class}, {"accountId", classmate_id}});
    const std::vector<std::string> tokens{token_for(teacher_id), token_for(teacher_id),
                                          token_for(student_id), token_for(classmate_id)};
    const struct {
        const char* name;
        Durability durability;
        bool loses_acknowledged;
    } cases[] = {
        {"every commit synced", Durability::each_commit, false},
        // The previous setting: shows that the cuts do reach acknowledged operations.
        {"commits synced only at checkpoints", Durability::at_checkpoint, true},
    };
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> moment(150, 600);
    constexpr int cuts = 3;
    for (const auto& row : cases) {
        std::vector<Acked> acked;
        for (int cut = 0; cut < cuts; ++cut) {
            const auto more =
                flood_and_cut(tokens, row.durability, std::chrono::milliseconds(moment(random)));
            ASSERT_FALSE(more.empty()) << row.name << ": nothing was acknowledged before the cut";
            acked.insert(acked.end(), more.begin(), more.end());
        }

        const auto history = full_history();
        for (std::size_t i = 0; i < history.size(); ++i) {
            ASSERT_EQ(history[i].seq(), i + 1) << row.name << ": a gap in the history";
        }
        std::map<std::string, std::uint64_t, std::less<>> seq_of;
        for (const auto& record : history) seq_of.emplace(record.op().op_id(), record.seq());
        std::size_t lost = 0;
        for (const auto& [op_id, seq] : acked) {
            const auto found = seq_of.find(op_id);
            if (found == seq_of.end()) {
                ++lost;
            } else {
                EXPECT_EQ(found->second, seq) << row.name << ": " << op_id;
            }
        }
        if (row.loses_acknowledged) {
            EXPECT_GT(lost, 0U) << row.name;
        } else {
            EXPECT_EQ(lost, 0U) << row.name << ": of " << acked.size() << " acknowledged";
        }
    }
}

}  // namespace
}  // namespace veltra::server::testing
