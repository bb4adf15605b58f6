/*
 * Drives a RouteTable, built from a page route and four API routes, with a fake request body and a
 * clock the test moves. Each test checks status, headers, body and side effects. The page cases
 * require the path "/" and a first t parameter equal to the token byte for byte. The refusal cases
 * require method POST and an exact token, and check that a refused request reads no body, calls no
 * operation and leaves the activity time alone. The remaining tests cover stamping, JSON answers,
 * errors and the body size limit.
 */
#include "app/routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/api_operations.h"

namespace k31::app {
namespace {

using namespace std::chrono_literals;

// Refusal rows change one character or the case of this value to show that matching is exact.
constexpr std::string_view token = "00112233445566778899aabbccddeeff";
constexpr std::string_view page = "<!DOCTYPE html><title>K31</title>";

// Returns at most limit bytes of its text, and records how often it was read and the limit last
// asked for.
class FakeBody final : public RequestBody {
 public:
  explicit FakeBody(std::string text = "") : text_(std::move(text)) {}
  std::string readUpTo(std::size_t limit) override {
    ++reads;
    lastLimit = limit;
    return text_.substr(0, limit);
  }
  int reads = 0;
  std::size_t lastLimit = 0;

 private:
  std::string text_;
};

// "<missing>" never equals an expected header value, so an absent header shows up as a readable
// mismatch.
std::string header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<missing>";
}

class RoutesTest : public testing::Test {
 protected:
  RoutesTest() { state.token = token; }

  // The counters are copied out before returning because the fake body lives only for this call.
  HttpResponse send(std::string_view method, std::string_view target, std::string_view xToken = "",
                    std::string body = "") {
    FakeBody fake(std::move(body));
    HttpResponse response = routes.handle({method, target, xToken}, fake);
    bodyReads = fake.reads;
    bodyLimitAsked = fake.lastLimit;
    return response;
  }

  MonotonicClock::time_point now{};
  // The state's clock reads now, so a test moves time by adding to now.
  ProcessState state{[this] { return now; }};
  int operationCalls = 0;
  apiRequest lastRequest;
  int quitTimers = 0;
  int bodyReads = 0;
  std::size_t bodyLimitAsked = 0;
  // routes is declared after state and the counters, so they already exist when this lambda runs
  // and captures this.
  RouteTable routes = [this] {
    RouteTable table(pageRoute(state, page));
    table.add("/api/echo", api(
                               [this](const apiRequest& request) -> Result<JsonValue> {
                                 ++operationCalls;
                                 lastRequest = request;
                                 return jsonText(request.Conn.Host);
                               },
                               state));
    table.add("/api/fail",
              api([](const apiRequest&) -> Result<JsonValue> { return Error{"Zeile 1.\nZeile 2."}; }, state));
    table.add("/api/ping", api(ping, state));
    // The callback counts timers, so a test can see that each quit call starts one.
    table.add("/api/quit", api(quitOperation([this] { ++quitTimers; }), state));
    return table;
  }();
};

struct PageCase {
  const char* reason;
  std::string method;
  std::string target;
  bool served;
};

class PageRoute : public RoutesTest, public testing::WithParamInterface<PageCase> {};

TEST_P(PageRoute, ServesThePageOnlyForRootWithTheToken) {
  const PageCase& c = GetParam();
  // Moving the clock 100 s first means that sinceLastActivity still reading 100 s proves no stamp
  // was made.
  now += 100s;
  HttpResponse response = send(c.method, c.target, token);
  if (c.served) {
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(header(response, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(response, "Cache-Control"), "no-store");
    EXPECT_EQ(response.body, page);
  } else {
    EXPECT_EQ(response.status, 403u);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.body, "Bitte das Programm neu starten.\n");
  }
  EXPECT_EQ(bodyReads, 0);
  EXPECT_EQ(state.sinceLastActivity(), 100s) << "page requests never count as activity";
}

// The query piece that carries the fixture's token.
const std::string t = "t=" + std::string(token);

const PageCase pageCases[] = {
    {"get_with_token", "GET", "/?" + t, true},
    {"post_with_token", "POST", "/?" + t, true},
    {"unknown_method_with_token", "BREW", "/?" + t, true},
    {"first_t_counts", "GET", "/?" + t + "&t=other", true},
    {"token_after_other_parameter", "GET", "/?x=1&" + t, true},
    {"percent_encoded_token", "GET", "/?t=%30%30112233445566778899aabbccddeeff", true},
    {"later_t_does_not_count", "GET", "/?t=other&" + t, false},
    {"no_query", "GET", "/", false},
    {"wrong_token", "GET", "/?t=00112233445566778899aabbccddeefe", false},
    {"upper_case_token", "GET", "/?t=00112233445566778899AABBCCDDEEFF", false},
    {"token_with_extra_byte", "GET", "/?" + t + "0", false},
    {"index_html", "GET", "/index.html?" + t, false},
    {"site_icon", "GET", "/favicon.ico", false},
    {"double_slash", "GET", "//?" + t, false},
    {"api_path_with_trailing_slash", "POST", "/api/ping/?" + t, false},
    {"api_prefix_is_no_api_path", "GET", "/api?" + t, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageRoute, testing::ValuesIn(pageCases),
                         [](const auto& named) { return std::string(named.param.reason); });

struct RefusalCase {
  const char* reason;
  std::string method;
  std::string xToken;
};

class ApiRefusal : public RoutesTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ApiRefusal, RefusesWithoutReadingStampingOrCalling) {
  now += 100s;
  // A valid JSON body is sent so that any read or call would be visible in the counters.
  HttpResponse response = send(GetParam().method, "/api/echo", GetParam().xToken, R"({"conn":{"host":"h"}})");
  EXPECT_EQ(response.status, 403u);
  EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(response.body, "forbidden\n");
  EXPECT_EQ(bodyReads, 0);
  EXPECT_EQ(operationCalls, 0);
  EXPECT_EQ(state.sinceLastActivity(), 100s);
}

const RefusalCase refusalCases[] = {
    {"get_with_token", "GET", std::string(token)},
    {"lower_case_post", "post", std::string(token)},
    {"put_with_token", "PUT", std::string(token)},
    {"missing_token", "POST", ""},
    {"wrong_token", "POST", "00112233445566778899aabbccddeefe"},
    {"token_with_space", "POST", std::string(token) + " "},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApiRefusal, testing::ValuesIn(refusalCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST_F(RoutesTest, AuthenticatedCallStampsDecodesAndAnswersJson) {
  now += 100s;
  // The trailing " rest" is ignored after the first value, and the angle brackets come back
  // escaped.
  HttpResponse response = send("POST", "/api/echo", token, R"({"conn":{"host":"<10.0.0.1>"}} rest)");
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  EXPECT_EQ(response.body, "\"\\u003c10.0.0.1\\u003e\"\n");
  // The route asks the body for exactly bodyLimit bytes.
  EXPECT_EQ(bodyLimitAsked, bodyLimit);
  // A stamp at the request time sets the time since activity back to zero.
  EXPECT_EQ(state.sinceLastActivity(), 0s);
}

TEST_F(RoutesTest, PingWithoutBodyAnswersOk) {
  now += 100s;
  HttpResponse response = send("POST", "/api/ping", token);
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, "\"ok\"\n");
  EXPECT_EQ(state.sinceLastActivity(), 0s);
}

TEST_F(RoutesTest, EveryQuitStartsItsOwnTimerAndSaysBye) {
  EXPECT_EQ(send("POST", "/api/quit", token).body, "\"bye\"\n");
  EXPECT_EQ(send("POST", "/api/quit", token).body, "\"bye\"\n");
  EXPECT_EQ(quitTimers, 2);
}

TEST_F(RoutesTest, OperationErrorIsStatus400WithTheMessage) {
  HttpResponse response = send("POST", "/api/fail", token);
  EXPECT_EQ(response.status, 400u);
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  EXPECT_EQ(response.body, "{\"error\":\"Zeile 1.\\nZeile 2.\"}\n");
}

TEST_F(RoutesTest, UndecodableBodyStillRunsTheOperation) {
  send("POST", "/api/echo", token, "ein paar Wörter");
  EXPECT_EQ(operationCalls, 1);
  EXPECT_EQ(lastRequest.Conn.Host, "");
}

TEST_F(RoutesTest, ValueUnfinishedWithinTheLimitCountsAsEmpty) {
  // The body is longer than bodyLimit, so the reader returns only the first bodyLimit bytes. The
  // "pad" string is cut there, the value is unfinished and decoding fills nothing, even though
  // host came first.
  std::string body = R"({"conn":{"host":"h"},"pad":")" + std::string(bodyLimit, 'x') + "\"}";
  send("POST", "/api/echo", token, body);
  EXPECT_EQ(operationCalls, 1);
  EXPECT_EQ(lastRequest.Conn.Host, "");
}

TEST_F(RoutesTest, ValueFinishedWithinTheLimitCountsWhateverFollows) {
  // The first value ends well within the limit, so the spaces and the x beyond it are never read
  // and host is filled.
  std::string body = R"({"conn":{"host":"h"}})" + std::string(2 * bodyLimit, ' ') + "x";
  send("POST", "/api/echo", token, body);
  EXPECT_EQ(lastRequest.Conn.Host, "h");
}

}  // namespace
}  // namespace k31::app
