/*
 * Tests answer_graphql, which checks an HTTP request and passes the parsed body and the caller's
 * headers to a handler that returns either a JSON answer or a BadRequest. The fixture's handler
 * counts its calls, records the caller headers and echoes the query. This lets each test see
 * whether a request reached the service and what it was told.
 */
#include "http/graphql_http.hpp"

#include <gtest/gtest.h>

namespace veltra::server {
namespace {

namespace http = boost::beast::http;

// An HTTP/1.1 POST that carries the X-Requested-With guard and a JSON content type, the shape
// every accepted call has here.
HttpRequest post(std::string body) {
    HttpRequest request{http::verb::post, "/edu/graphql", 11};
    request.set("X-Requested-With", "veltra");
    request.set(http::field::content_type, "application/json");
    request.body() = std::move(body);
    return request;
}

class GraphqlHttp : public ::testing::Test {
  protected:
    // A body without "query" is refused by the handler itself, which is how the tests tell a
    // service refusal from an HTTP-level one.
    HttpResponse call(const HttpRequest& request) {
        return answer_graphql(request, [this](const nlohmann::json& body, const CallerHeaders& c) {
            ++calls_;
            caller_ = c;
            using Answer = std::variant<nlohmann::ordered_json, BadRequest>;
            if (!body.contains("query")) return Answer(BadRequest{"no query"});
            return Answer(nlohmann::ordered_json{{"data", {{"echo", body.at("query")}}}});
        });
    }
    // Reads the code of the first error from the response body.
    static std::string error_code(const HttpResponse& response) {
        return nlohmann::json::parse(response.body())["errors"][0]["extensions"]["code"];
    }

    int calls_ = 0;
    CallerHeaders caller_;
};

TEST_F(GraphqlHttp, PassesCredentialsAndEchoesAValidRequestId) {
    auto request = post(R"({"query":"{ me { id } }"})");
    request.set(http::field::authorization, "Bearer tok-123");
    request.set("X-Veltra-Device", "dev-key");
    request.set("X-Request-ID", "w-0123456789abcdef");
    const auto response = call(request);
    EXPECT_EQ(response.result(), http::status::ok);
    // A request id that passes the check comes back unchanged in the response.
    EXPECT_EQ(response["X-Request-ID"], "w-0123456789abcdef");
    EXPECT_EQ(caller_.bearer_token, "tok-123");
    EXPECT_EQ(caller_.device_key, "dev-key");
    EXPECT_EQ(nlohmann::json::parse(response.body())["data"]["echo"], "{ me { id } }");
}

TEST_F(GraphqlHttp, InvalidRequestIdsAreReplacedNotEchoed) {
    // Too short, containing spaces, non-ASCII and empty ids are each replaced, and the replacement
    // itself passes the check.
    for (const char* id : {"short", "has space inside", "w-ü-0123456789", ""}) {
        auto request = post(R"({"query":"{ a }"})");
        request.set("X-Request-ID", id);
        const auto response = call(request);
        EXPECT_NE(response["X-Request-ID"], id);
        EXPECT_TRUE(is_valid_request_id(response["X-Request-ID"])) << id;
    }
    // The limit is 128 characters inclusive, and dots, underscores, colons and hyphens are
    // allowed.
    EXPECT_TRUE(is_valid_request_id(std::string(128, 'a')));
    EXPECT_FALSE(is_valid_request_id(std::string(129, 'a')));
    EXPECT_TRUE(is_valid_request_id("a.b_c:d-e"));
}

TEST_F(GraphqlHttp, RefusesMalformedCallsWithoutRunningThem) {
    auto no_guard = post(R"({"query":"{ a }"})");
    no_guard.erase("X-Requested-With");
    auto get = post("");
    get.method(http::verb::get);
    // Missing guard, truncated JSON, an array, an empty body, GET and an object without a query
    // each get BAD_REQUEST.
    for (const auto& request :
         {no_guard, post("{"), post("[1]"), post(""), get, post(R"({"q":1})")}) {
        const auto response = call(request);
        EXPECT_NE(response.result(), http::status::ok);
        EXPECT_EQ(error_code(response), "BAD_REQUEST");
    }
    EXPECT_EQ(calls_, 1);  // only the JSON object reached the service, which refused it

    // Only the Bearer scheme yields a token, so a Basic header leaves bearer_token empty.
    auto not_bearer = post(R"({"query":"{ a }"})");
    not_bearer.set(http::field::authorization, "Basic abc");
    call(not_bearer);
    EXPECT_EQ(caller_.bearer_token, std::nullopt);
}

TEST_F(GraphqlHttp, RefusesDeeplyNestedVariablesBeforeTheServiceSeesThem) {
    // 200,000 nested brackets inside variables are refused with 400 and the depth message, and the
    // handler is never called.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const auto response = call(post(R"({"query":"{ a }","variables":{"v":)" + deep + "}}"));
    EXPECT_EQ(response.result(), http::status::bad_request);
    EXPECT_EQ(error_code(response), "BAD_REQUEST");
    EXPECT_EQ(nlohmann::json::parse(response.body())["errors"][0]["message"], "JSON lồng quá sâu");
    EXPECT_EQ(calls_, 0);
}

}  // namespace
}  // namespace veltra::server
