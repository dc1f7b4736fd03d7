#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "accounts/accounts.hpp"
#include "boards/boards.hpp"
#include "boards/collab_http.hpp"
#include "boards/collab_hub.hpp"
#include "control/account_control.hpp"
#include "control/board_control.hpp"
#include "control/demo_teacher.hpp"
#include "control/fault_plan.hpp"
#include "control/focus_control.hpp"
#include "control/media_control.hpp"
#include "control/room_control.hpp"
#include "control/schedule_control.hpp"
#include "control/server_control.hpp"
#include "control/teacher_overview.hpp"
#include "control/update_feed_control.hpp"
#include "http/classroom_api.hpp"
#include "http/routes.hpp"
#include "realtime/notices.hpp"
#include "realtime/realtime_hub.hpp"
#include "room/media_stand_in_http.hpp"
#include "room/room.hpp"
#include "storage/database.hpp"
#include "storage/migrations.hpp"
#include "storage/seed.hpp"
#include "update_feed/update_feed.hpp"

namespace {

using namespace veltra::server;

std::filesystem::path data_home() {
    // XDG_DATA_HOME wins when it is set and non-empty, then HOME/.local/share, then the system
    // temp directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local/share";
    }
    return std::filesystem::temp_directory_path();
}

int fail(const std::string& message) {
    std::cerr << "veltra-devserver: " << message << "\n";
    return EXIT_FAILURE;
}

std::optional<std::string> seed_database(Database& db, const ServerOptions& options) {
    // Only an empty database is seeded, so a restart keeps existing data; the reset option starts
    // over.
    if (!is_empty(db)) return std::nullopt;
    auto seed = read_seed_file(options.seed_file);
    if (auto* error = std::get_if<std::string>(&seed)) return *error;
    return load_seed(db, std::get<nlohmann::json>(seed), std::chrono::system_clock::now());
}

std::variant<Database, std::string> prepare_database(const ServerOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(options.data_dir, ec);
    // create_directories does not fail when the folder already exists, so only a real failure
    // stops startup.
    if (ec) return "không tạo được thư mục dữ liệu: " + ec.message();
    const auto path = options.data_dir / "classroom.sqlite3";
    // Reset deletes the database file and its SQLite WAL and shared-memory side files; removal
    // errors, such as a missing file, are ignored.
    if (options.reset) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path.string() + suffix, ec);
        }
    }
    auto opened = Database::open(path.string());
    if (auto* error = std::get_if<DbError>(&opened)) return error->message;
    auto& db = std::get<Database>(opened);
    // Migrations run before seeding, so the seed finds the current schema.
    if (auto error = migrate(db)) return error->message;
    if (auto error = seed_database(db, options)) return *error;
    return std::move(db);
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int serve(const ServerOptions& options) {
    auto prepared = prepare_database(options);
    if (auto* error = std::get_if<std::string>(&prepared)) return fail(*error);
    Store store(std::get<Database>(std::move(prepared)));
    ServerClock clock;
    Accounts accounts(store, clock);
    RealtimeHub hub(store, accounts);
    Notices notices(store, hub);
    Schedule schedule(store, clock);
    JoinLinks join_links(store, clock, accounts);
    const MediaSettings media{options.media_stand_in ? stand_in_media_path : options.media_url,
                              options.media_key, options.media_secret};
    MediaStandIn media_stand_in(media);
    Room room(store, accounts, clock, notices, media);
    Boards boards(store, clock);
    CollabHub collab(boards, accounts);
    // The GraphQL schema text is read at startup from a build-time path; without it, the server
    // does not start.
    const auto sdl = read_text(VELTRA_SCHEMA_FILE);
    if (!sdl) return fail(std::string("không đọc được lược đồ ") + VELTRA_SCHEMA_FILE);
    auto made = make_classroom_api(*sdl, {accounts, schedule, join_links, room, boards});
    if (auto* error = std::get_if<std::string>(&made)) return fail(*error);
    const auto api = std::get<std::shared_ptr<ClassroomApi>>(made);
    // The GraphQL wrapper and the server control actions share the same FaultPlan, so faults set
    // through control actions apply to later GraphQL calls.
    auto faults = std::make_shared<FaultPlan>();
    auto graphql =
        with_faults([api](const nlohmann::json& body,
                          const CallerHeaders& caller) { return run_request(*api, body, caller); },
                    faults);

    boost::asio::io_context io;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                  options.port);
    // Each revoked credential digest closes the matching connections on both the realtime hub and
    // the collab hub, with the given reason.
    accounts.on_revoked([&hub, &collab](const Accounts::Revocations& revoked) {
        for (const auto& [digest, reason] : revoked) {
            hub.revoke({digest}, reason);
            collab.revoke({digest}, reason);
        }
    });
    UpgradeHandler upgrade = [&hub, &collab](const HttpRequest& request,
                                             boost::beast::tcp_stream stream) {
        // Only these exact targets are taken over; a query string or any other path matches
        // neither, and the stream is dropped when the handler returns.
        if (request.target() == "/edu/ws") {
            hub.accept(request, std::move(stream));
        } else if (request.target() == "/edu/collab") {
            collab.accept(request, std::move(stream));
        }
    };
    auto control = std::make_shared<DevControl>();
    // Expiry triggered from the control actions revokes with reason EXPIRED on both hubs.
    add_server_actions(*control, {clock, *faults, store, options.seed_file,
                                  [&hub, &collab](const std::vector<std::string>& digests) {
                                      hub.revoke(digests, "EXPIRED");
                                      collab.revoke(digests, "EXPIRED");
                                  }});
    add_account_actions(*control, store, clock, accounts);
    add_schedule_actions(*control, store, clock, accounts,
                         [&notices](const std::string& session_id, const std::string& reason) {
                             notices.publish({session_id, "session.ended", {{"reason", reason}}});
                         });
    add_room_actions(*control, store, clock, notices, hub,
                     [&collab](const std::string& session_id, const std::string& account_id) {
                         collab.close_removed(session_id, account_id);
                     });
    add_overview_action(*control, store, clock);
    add_focus_actions(*control, store, notices);
    add_board_actions(*control, boards, notices);
    if (options.media_stand_in) add_media_actions(*control, store, clock, media_stand_in);
    std::optional<UpdateFeed> update_feed;
    // An empty update feed folder leaves the feed off; the server then gets an empty
    // StreamHandler, which claims nothing.
    if (!options.update_feed_dir.empty()) {
        update_feed.emplace(options.update_feed_dir,
                            FeedDelivery{.declare_length = !options.update_feed_no_length,
                                         .bytes_per_second = options.update_feed_throttle,
                                         .cut_after = std::nullopt});
        add_update_feed_actions(*control, *update_feed);
    }
    // The demo teacher is always built, but it starts only when the option asks for it.
    DemoTeacher demo_teacher(io, *control);
    if (options.demo_teacher) demo_teacher.start();
    HttpServer server(io, endpoint,
                      Routes{make_http_routes(
                                 options, graphql, {control, VELTRA_CONSOLE_DIR},
                                 [&boards, &accounts](const HttpRequest& request) {
                                     return answer_collab_http(request, boards, accounts);
                                 },
                                 options.media_stand_in ? media_stand_in_http(media_stand_in, clock)
                                                        : HttpHandler{}),
                             upgrade},
                      update_feed ? update_feed->handler() : StreamHandler{});
    server.start();
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // Stopping io makes every io.run() return, on the main thread and on the workers.
    signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

    std::cout << "veltra-devserver: http://127.0.0.1:" << server.port() << "/edu" << std::endl;
    // Enough threads that requests the tests deliberately delay never hold up the others.
    constexpr unsigned worker_threads = 8;
    std::vector<std::jthread> workers;
    // Starting at 1 gives seven worker threads; the main thread's io.run() below makes the eighth.
    for (unsigned i = 1; i < worker_threads; ++i) {
        workers.emplace_back([&io] { io.run(); });
    }
    // On return, workers is destroyed first, as the last declared local, and each jthread joins,
    // so no thread is still running when the server and services are destroyed.
    io.run();
    return EXIT_SUCCESS;
}

int run(const std::vector<std::string>& args) {
    const auto parsed = parse_options(args, data_home(), VELTRA_DEFAULT_SEED);
    // Help prints the usage and succeeds; an option error prints its message, then the usage, and
    // fails.
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::cout << usage_text;
        return EXIT_SUCCESS;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
        return fail(error->message + "\n" + usage_text);
    }
    return serve(std::get<ServerOptions>(parsed));
}

}  // namespace

int main(int argc, char** argv) {
    // Any exception thrown during setup or serving ends with fail's message and a failure exit
    // code, instead of std::terminate.
    try {
        // argv[0], the program name, is skipped.
        return run({argv + 1, argv + argc});
    } catch (const std::exception& failure) {  // e.g. the port is taken
        return fail(failure.what());
    } catch (...) {
        return fail("lỗi không xác định");
    }
}
