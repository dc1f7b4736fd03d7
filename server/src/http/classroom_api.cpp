/*
 * Serves the classroom GraphQL schema from the server model. make_classroom_api parses the SDL,
 * builds a ClassroomApi and registers its resolvers. Each add_*_fields method binds root fields to
 * Accounts, Schedule, JoinLinks, Room or Boards through on(), which also records the field as
 * implemented. refuse_remaining_root_fields runs last and answers every other Query or Mutation
 * field with an UNAVAILABLE error. Each request gets a fresh RequestContext whose session is read
 * lazily, at most once, and service refusals become field errors whose extensions carry the code
 * and reason.
 */
#include "http/classroom_api.hpp"

#include <graphql/executor.hpp>

namespace veltra::server {

namespace gql = graphql;
using nlohmann::json;

// Per-request state of the resolvers.
struct RequestContext {
    // The context lives only for one run call, so holding the caller's headers by reference is
    // bounded by that call.
    const CallerHeaders& caller;
    std::optional<SessionRead> session;  // read once, for `me` and `signedOutReason` together
};

class ClassroomApi {
  public:
    ClassroomApi(gql::Schema schema, ApiServices services)
        : executor_(std::move(schema)),
          accounts_(services.accounts),
          schedule_(services.schedule),
          join_links_(services.join_links),
          room_(services.room),
          boards_(services.boards) {}

    // Must run once before run; returns the first registration problem, or nothing when every
    // resolver matched the schema.
    std::optional<std::string> register_resolvers();
    std::variant<nlohmann::ordered_json, BadRequest> run(const json& body,
                                                         const CallerHeaders& caller) const;

  private:
    using Resolver = gql::Executor<RequestContext>::Resolver;

    void add_session_fields();
    void add_sign_in_fields();
    void add_schedule_fields();
    void add_join_link_fields();
    void add_room_fields();
    void add_board_fields();
    void refuse_remaining_root_fields();

    gql::Executor<RequestContext> executor_;
    Accounts& accounts_;
    Schedule& schedule_;
    JoinLinks& join_links_;
    Room& room_;
    Boards& boards_;
    // Type and field pairs bound through on(), consulted by refuse_remaining_root_fields so it
    // leaves them alone.
    std::vector<std::pair<std::string, std::string>> implemented_;
    void on(const std::string& type, const std::string& field, Resolver resolver) {
        implemented_.emplace_back(type, field);
        executor_.resolve(type, field, std::move(resolver));
    }
};

namespace {

// A refusal becomes a field error whose extensions are its details plus code and reason, which
// overwrite details keys of the same name; any other answer passes its JSON through.
gql::FieldResult answer(Answer result) {
    if (auto* refusal = std::get_if<Refusal>(&result)) {
        auto extensions = refusal->details;
        extensions["code"] = refusal->code;
        extensions["reason"] = refusal->reason;
        return gql::FieldError{refusal->message, std::move(extensions)};
    }
    return std::get<json>(std::move(result));
}

// The first field that needs the session (me, signedOutReason, classSession, board or
// ensureWorkspace) reads it, and later fields in the same request reuse that read.
const SessionRead& session_of(RequestContext& context, Accounts& accounts) {
    if (!context.session) context.session = accounts.read_session(context.caller);
    return *context.session;
}

// An absent or non-string argument counts as not given, so a numeric subjectId becomes nullopt.
std::optional<std::string> optional_text(const json& arguments, const char* key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

ClassAddress address_of(const json& arguments) {
    return {optional_text(arguments, "subjectId"), optional_text(arguments, "slug"),
            optional_text(arguments, "sessionId")};
}

// The signed-in account and the class a join-link sign-in is limited to (empty = any).
struct BoardViewer {
    std::string id;
    std::string scope_session_id;
};

// A viewer that is not an object (for instance null when signed out) yields no viewer; a
// non-string scopeSessionId becomes the empty string, meaning any class.
std::optional<BoardViewer> board_viewer_of(const SessionRead& session) {
    if (!session.viewer.is_object()) return std::nullopt;
    const auto& scope = session.viewer.value("scopeSessionId", json());
    return BoardViewer{session.viewer.at("id").get<std::string>(),
                       scope.is_string() ? scope.get<std::string>() : std::string()};
}

// The refusal the board fields send when no one is signed in.
Refusal not_signed_in() {
    return {"UNAUTHENTICATED", "SESSION_EXPIRED", "Phiên đăng nhập đã hết hạn"};
}

std::string text_argument(const gql::ResolveInfo& info, const char* key) {
    return info.arguments.at(key).get<std::string>();
}

}  // namespace

void ClassroomApi::add_session_fields() {
    on("Query", "me", [this](const gql::ResolveInfo&, RequestContext& context) {
        return gql::FieldResult(session_of(context, accounts_).viewer);
    });
    on("Query", "signedOutReason", [this](const gql::ResolveInfo&, RequestContext& context) {
        return gql::FieldResult(session_of(context, accounts_).signed_out_reason);
    });
    on("Query", "schoolByCode", [this](const gql::ResolveInfo& info, RequestContext&) {
        return gql::FieldResult(accounts_.school(info.arguments.at("code").get<std::string>()));
    });
    // The student app never takes its school from the address it is served on.
    on("Query", "schoolByHost",
       [](const gql::ResolveInfo&, RequestContext&) { return gql::FieldResult(json(nullptr)); });
}

void ClassroomApi::add_sign_in_fields() {
    on("Mutation", "login", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(accounts_.login(info.arguments.at("input"), context.caller));
    });
    on("Mutation", "completeFirstPasswordChange",
       [this](const gql::ResolveInfo& info, RequestContext& context) {
           return gql::FieldResult(
               accounts_.complete_first_password(info.arguments.at("input"), context.caller));
       });
    on("Mutation", "resolveDeviceLimit",
       [this](const gql::ResolveInfo& info, RequestContext& context) {
           return gql::FieldResult(accounts_.resolve_device_limit(
               info.arguments.at("ticket").get<std::string>(),
               info.arguments.at("signOutDeviceId").get<std::string>(), context.caller));
       });
    on("Mutation", "logout", [this](const gql::ResolveInfo&, RequestContext& context) {
        return gql::FieldResult(accounts_.logout(context.caller));
    });
}

void ClassroomApi::add_schedule_fields() {
    on("Query", "myDay", [this](const gql::ResolveInfo&, RequestContext& context) {
        return answer(schedule_.my_day(context.caller));
    });
    on("Query", "mySessionRecord", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(schedule_.card_summary(context.caller,
                                             info.arguments.at("sessionId").get<std::string>()));
    });
}

void ClassroomApi::add_join_link_fields() {
    on("Mutation", "redeemJoinLink", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(join_links_.redeem(info.arguments.at("token").get<std::string>(),
                                         info.arguments.value("device", json()), context.caller));
    });
    on("Query", "joinLinkStatus", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(
            join_links_.status(info.arguments.at("token").get<std::string>(), context.caller));
    });
}

void ClassroomApi::add_room_fields() {
    on("Query", "roomEntry", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(room_.room_entry(address_of(info.arguments), context.caller));
    });
    // The board is attached only when the session came back as an object and someone is signed in;
    // a refusal or a null session passes through unchanged.
    on("Query", "classSession", [this](const gql::ResolveInfo& info, RequestContext& context) {
        auto session = room_.class_session(text_argument(info, "id"), context.caller);
        const auto viewer = board_viewer_of(session_of(context, accounts_));
        if (auto* found = std::get_if<json>(&session);
            found != nullptr && found->is_object() && viewer) {
            (*found)["board"] = boards_.class_board_json(text_argument(info, "id"), viewer->id);
        }
        return answer(std::move(session));
    });
    on("Mutation", "joinLobby", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(room_.join_lobby(address_of(info.arguments), context.caller));
    });
    on("Mutation", "leaveLobby", [this](const gql::ResolveInfo& info, RequestContext& context) {
        return answer(room_.leave_lobby(text_argument(info, "entryId"), context.caller));
    });
    on("Mutation", "joinClassSession",
       [this](const gql::ResolveInfo& info, RequestContext& context) {
           return answer(
               room_.join_session(address_of(info.arguments), info.arguments, context.caller));
       });
    on("Mutation", "leaveClassSession",
       [this](const gql::ResolveInfo& info, RequestContext& context) {
           return answer(room_.leave_session(text_argument(info, "sessionId"), context.caller));
       });
    on("Mutation", "reportFocusState",
       [this](const gql::ResolveInfo& info, RequestContext& context) {
           return answer(room_.report_focus(info.arguments.at("input"), context.caller));
       });
}

void ClassroomApi::add_board_fields() {
    on("Query", "board", [this](const gql::ResolveInfo& info, RequestContext& context) {
        const auto viewer = board_viewer_of(session_of(context, accounts_));
        // Board fields need a signed-in account, and the join-link scope is passed on so Boards
        // can limit what it returns.
        if (!viewer) return answer(not_signed_in());
        return gql::FieldResult(
            boards_.board_json(text_argument(info, "id"), viewer->id, viewer->scope_session_id));
    });
    on("Query", "ensureWorkspace", [this](const gql::ResolveInfo& info, RequestContext& context) {
        const auto viewer = board_viewer_of(session_of(context, accounts_));
        if (!viewer) return answer(not_signed_in());
        return answer(boards_.ensure_workspace(text_argument(info, "sessionId"), viewer->id,
                                               viewer->scope_session_id));
    });
}

// The rest of the catalogue is declared in the schema and answered with a clean refusal until
// the server implements it.
void ClassroomApi::refuse_remaining_root_fields() {
    // Covers both root types; a schema without a mutation type yields null here and is skipped.
    for (const auto* root : {executor_.schema().query_type(), executor_.schema().mutation_type()}) {
        if (root == nullptr) continue;
        for (const auto& field : root->fields) {
            const std::pair<std::string, std::string> key{root->name, field.name};
            // A field already bound by on() keeps its real resolver.
            if (std::find(implemented_.begin(), implemented_.end(), key) != implemented_.end()) {
                continue;
            }
            executor_.resolve(
                root->name, field.name, [](const gql::ResolveInfo& info, RequestContext&) {
                    return gql::FieldResult(gql::FieldError{
                        "Máy chủ phát triển chưa hỗ trợ " + std::string(info.field_name),
                        {{"code", "UNAVAILABLE"}}});
                });
        }
    }
}

// The refusal pass must stay last, because it reads implemented_ as left by the add_*_fields calls
// before it.
std::optional<std::string> ClassroomApi::register_resolvers() {
    add_session_fields();
    add_sign_in_fields();
    add_schedule_fields();
    add_join_link_fields();
    add_room_fields();
    add_board_fields();
    refuse_remaining_root_fields();
    const auto& problems = executor_.registration_problems();
    if (problems.empty()) return std::nullopt;
    // Only the first problem is reported, even when several fields failed to register.
    return "lược đồ GraphQL thiếu: " + problems.front();
}

std::variant<nlohmann::ordered_json, BadRequest> ClassroomApi::run(
    const json& body, const CallerHeaders& caller) const {
    // A body that is not a valid GraphQL request is answered as a BadRequest before any resolver
    // runs.
    auto request = gql::parse_request(body);
    if (auto* reason = std::get_if<std::string>(&request)) return BadRequest{*reason};
    // A fresh context per request keeps one caller's session read from leaking into another
    // request.
    RequestContext context{caller, std::nullopt};
    return executor_.execute(std::get<gql::Request>(request), context);
}

std::variant<std::shared_ptr<ClassroomApi>, std::string> make_classroom_api(const std::string& sdl,
                                                                            ApiServices services) {
    auto parsed = gql::parse_schema(sdl);
    if (auto* error = std::get_if<gql::Error>(&parsed)) {
        return "lược đồ GraphQL không hợp lệ: " + error->message;
    }
    // Resolvers capture this, so the object is built in place on the heap before registration and
    // never moves afterwards.
    auto api = std::make_shared<ClassroomApi>(std::get<gql::Schema>(std::move(parsed)), services);
    if (auto problem = api->register_resolvers()) return *problem;
    return api;
}

// Lets callers run requests without the class definition, which stays in this file.
std::variant<nlohmann::ordered_json, BadRequest> run_request(const ClassroomApi& api,
                                                             const json& body,
                                                             const CallerHeaders& caller) {
    return api.run(body, caller);
}

}  // namespace veltra::server
