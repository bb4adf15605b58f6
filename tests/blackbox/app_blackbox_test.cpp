/*
 * Black-box tests that start the real program through AppProcess and talk raw HTTP to it on its
 * loopback port. The Running fixture makes a fresh process for each test and waits in SetUp until
 * it serves. Parameterized suites derive from it and send each case's bytes with the run's token
 * filled in for '{t}'. The checks cover the page and API token rules, malformed and oversized
 * requests with bounded memory, and the quit delay. They also cover the lone error line when
 * nothing can listen.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_process.h"
#include "http_client.h"

namespace k31::blackbox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Body of every refused page request.
const std::string restart = "Bitte das Programm neu starten.\n";

// Fills in the run's token for "{t}".
std::string withToken(std::string text, const std::string& token) {
  // Replaces every '{t}', so one case can place the token more than once.
  for (auto at = text.find("{t}"); at != std::string::npos; at = text.find("{t}", at))
    text.replace(at, 3, token);
  return text;
}

class Running : public testing::Test {
 protected:
  // The ASSERT ends the test early if the process never serves, and prints its output so far.
  void SetUp() override { ASSERT_TRUE(app.waitUntilServing()) << "stdout: " << app.standardOutputSoFar(); }

  std::map<std::string, std::string> auth() const { return {{"X-Token", app.token}}; }

  // Called after abusive input to show that the same process still answers a ping sent with its
  // token.
  void expectStillServing() {
    auto answer = exchange(app.port, "POST", "/api/ping", auth());
    ASSERT_TRUE(answer) << "no answer to a ping";
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "\"ok\"\n");
    EXPECT_TRUE(app.running());
  }

  AppProcess app;
};

TEST_F(Running, AnnouncesThePageAddressAndOpensTheBrowserThere) {
  EXPECT_EQ(app.address, "http://127.0.0.1:" + std::to_string(app.port) + "/?t=" + app.token);
  std::string calls;
  // The browser call is recorded asynchronously, so it is polled every 10 ms for up to 5 s.
  for (auto deadline = Clock::now() + 5s; calls.empty() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
    calls = app.browserCalls();
  }
  EXPECT_EQ(calls, app.address + "\n");
  // No 'socket:' entry may appear in the browser's descriptor list, so the browser holds none of
  // the server's sockets.
  EXPECT_EQ(app.browserDescriptors().find("socket:"), std::string::npos)
      << "the browser inherited a socket:\n"
      << app.browserDescriptors();

  // A second run serving beside the first must draw its own token.
  AppProcess second;
  ASSERT_TRUE(second.waitUntilServing());
  EXPECT_NE(second.token, app.token);
}

struct PageCase {
  const char* reason;
  std::string method;
  std::string target;
  bool served;
};

class PageRequests : public Running, public testing::WithParamInterface<PageCase> {};

TEST_P(PageRequests, PageOnlyForRootWithTheToken) {
  const PageCase& c = GetParam();
  auto answer = exchange(app.port, c.method, withToken(c.target, app.token));
  ASSERT_TRUE(answer);
  if (c.served) {
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer->header("Cache-Control"), "no-store");
    EXPECT_EQ(answer->body, pageFile());
  } else {
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(answer->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->body, restart);
  }
}

// Only the path '/' whose first t value equals the token serves the page, for GET and POST alike.
// Any other path, a missing or wrong token, or an unknown method gets 403.
const PageCase pageCases[] = {
    {"get_with_token", "GET", "/?t={t}", true},
    {"post_with_token", "POST", "/?t={t}", true},
    {"first_of_two_t_values", "GET", "/?t={t}&t=anything", true},
    {"second_of_two_t_values", "GET", "/?t=anything&t={t}", false},
    {"without_token", "GET", "/", false},
    {"wrong_token", "GET", "/?t=0123456789abcdef0123456789abcdef", false},
    {"index_html_with_token", "GET", "/index.html?t={t}", false},
    {"site_icon", "GET", "/favicon.ico", false},
    {"api_path_with_trailing_slash", "POST", "/api/load/", false},
    {"unknown_method_on_page", "BREW", "/", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageRequests, testing::ValuesIn(pageCases),
                         [](const auto& named) { return std::string(named.param.reason); });

struct ApiRefusalCase {
  const char* reason;
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
};

class ApiRefusals : public Running, public testing::WithParamInterface<ApiRefusalCase> {};

TEST_P(ApiRefusals, ForbiddenWithoutPostAndToken) {
  const ApiRefusalCase& c = GetParam();
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : c.headers) headers[name] = withToken(value, app.token);
  // Each refusal carries a body, so the 403 does not depend on the request lacking one.
  auto answer = exchange(app.port, c.method, c.path, headers, R"({"conn":{"host":""}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  EXPECT_EQ(answer->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answer->body, "forbidden\n");
}

// The method is matched case-sensitively, the token counts only in the X-Token header, and every
// API call must be a POST.
const ApiRefusalCase apiRefusalCases[] = {
    {"get_ping_with_token", "GET", "/api/ping", {{"X-Token", "{t}"}}},
    {"lower_case_post", "post", "/api/ping", {{"X-Token", "{t}"}}},
    {"post_without_token", "POST", "/api/ping", {}},
    {"post_with_wrong_token", "POST", "/api/ping", {{"X-Token", "0123456789abcdef0123456789abcdef"}}},
    {"token_in_query_only", "POST", "/api/quit?t={t}", {}},
    {"load_with_wrong_token", "POST", "/api/load", {{"X-Token", "x"}}},
    {"save_with_get", "GET", "/api/save", {{"X-Token", "{t}"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApiRefusals, testing::ValuesIn(apiRefusalCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST_F(Running, FirstTokenHeaderCountsAndItsNameIgnoresCase) {
  ClientConnection connection(app.port);
  // The header name matches regardless of case. The second request reuses this connection, which
  // shows the first exchange kept it open.
  connection.send("POST /api/ping HTTP/1.1\r\nx-tOKEN: " + app.token + "\r\n\r\n");
  auto accepted = connection.readAnswer();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  // With two X-Token headers only the first is compared, so a wrong first value is refused despite
  // the right second one.
  connection.send("POST /api/ping HTTP/1.1\r\nX-Token: wrong\r\nX-Token: " + app.token + "\r\n\r\n");
  auto refused = connection.readAnswer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

TEST_F(Running, PingWithoutBodyAnswersOkOverOneConnection) {
  ClientConnection connection(app.port);
  for (int i = 0; i < 3; ++i) {
    connection.send(requestText("POST", "/api/ping", auth()));
    auto answer = connection.readAnswer();
    ASSERT_TRUE(answer) << "request " << i;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->header("Content-Type"), "application/json");
    EXPECT_EQ(answer->body, "\"ok\"\n");
  }
}

TEST_F(Running, HeadGetsThePageHeadersWithoutBody) {
  ClientConnection connection(app.port);
  connection.send(requestText("HEAD", withToken("/?t={t}", app.token)));
  // headOnly stops the reader at the headers. The follow-up ping then fails if the server wrote
  // page bytes after the HEAD answer.
  auto head = connection.readAnswer(5s, /*headOnly=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(pageFile().size()));
  connection.send(requestText("POST", "/api/ping", auth()));
  auto next = connection.readAnswer();
  ASSERT_TRUE(next) << "stray bytes: " << connection.pending();
  EXPECT_EQ(next->body, "\"ok\"\n");
}

TEST_F(Running, ClientWaitingForContinueGetsItAndTheAnswer) {
  ClientConnection connection(app.port);
  std::string body = R"({"conn":{"host":""}})";
  connection.send("POST /api/ping HTTP/1.1\r\nX-Token: " + app.token +
                  "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // The server must send 100 Continue while the body is still unsent, or this read would time out.
  auto interim = connection.readAnswer();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  connection.send(body);
  auto answer = connection.readAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "\"ok\"\n");
}

TEST_F(Running, EveryQuitSaysByeAndTheProcessEndsSoonAfter) {
  // Both connections are opened before any quit, so the second can still reach the server while
  // its exit is pending.
  ClientConnection first(app.port);
  ClientConnection second(app.port);
  first.send(requestText("POST", "/api/quit", auth()));
  auto bye = first.readAnswer();
  auto answeredAt = Clock::now();
  second.send(requestText("POST", "/api/quit", auth()));
  auto secondBye = second.readAnswer();
  auto secondAt = Clock::now();
  ASSERT_TRUE(bye && secondBye);
  EXPECT_EQ(bye->status, 200);
  EXPECT_EQ(bye->body, "\"bye\"\n");
  EXPECT_EQ(secondBye->status, 200);
  EXPECT_EQ(secondBye->body, "\"bye\"\n");
  EXPECT_LT(secondAt - answeredAt, 250ms) << "the second quit must come within the delay";

  // The process must end with status 0 between 200 ms and 1500 ms after the first bye, writing
  // nothing to standard error.
  auto status = app.waitExit(3s);
  auto endedAfter = Clock::now() - answeredAt;
  ASSERT_TRUE(status) << "still running 3 s after quit";
  EXPECT_EQ(*status, 0);
  EXPECT_GE(endedAfter, 200ms);
  EXPECT_LE(endedAfter, 1500ms);
  EXPECT_EQ(app.standardError(), "");
}

// Needs the real controller connection: an empty address is refused by dial before any
// network activity.
TEST_F(Running, LoadWithBodyThatIsNoJsonFailsWithTheMissingAddressMessage) {
  auto answer = exchange(app.port, "POST", "/api/load", auth(), "ein paar Wörter");
  ASSERT_TRUE(answer);
  // A body that is no JSON is answered as though no address were given: status 400 and the
  // missing-address message.
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(answer->header("Content-Type"), "application/json");
  EXPECT_EQ(answer->body, "{\"error\":\"Bitte die aktuelle IP-Adresse des Controllers eingeben.\"}\n");
}

struct BadInputCase {
  const char* reason;
  std::string bytes;
  int status;  // 0: the connection is closed without an answer
  std::string body = "";
};

class BadInput : public Running, public testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, AnsweredAsTheRulesSayOrClosedAndServingGoesOn) {
  const BadInputCase& c = GetParam();
  ClientConnection connection(app.port);
  connection.send(withToken(c.bytes, app.token));
  if (c.status == 0) {
    EXPECT_TRUE(connection.closedWithoutAnswer()) << "got: " << connection.pending();
  } else {
    auto answer = connection.readAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
  }
  expectStillServing();
}

// The '{t}' placeholder stays in the text; the test fills it in through withToken before sending.
std::string post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nX-Token: {t}\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// These cases fall into three groups. Malformed request lines, header lines without a colon and a
// non-numeric Content-Length close the connection unanswered. An unknown API method or a token
// that is no valid UTF-8 gets 403. A ping answers ok whatever its body, HTTP version or transfer
// coding, including 65536 unclosed and 30000 closed brackets.
const BadInputCase badInputCases[] = {
    {"not_http", "GARBAGE\r\n\r\n", 0},
    {"request_line_without_version", "GET /\r\n\r\n", 0},
    {"space_in_target", "GET / x HTTP/1.1\r\n\r\n", 0},
    {"control_byte_in_target", "GET /\x01 HTTP/1.1\r\n\r\n", 0},
    {"header_line_without_colon", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 0},
    {"content_length_not_a_number", "POST /api/ping HTTP/1.1\r\nX-Token: {t}\r\nContent-Length: abc\r\n\r\n",
     0},
    {"unknown_method_on_api", "BREW /api/ping HTTP/1.1\r\nX-Token: {t}\r\n\r\n", 403, "forbidden\n"},
    {"invalid_utf8_token", "POST /api/ping HTTP/1.1\r\nX-Token: \xFF\xFE\r\n\r\n", 403, "forbidden\n"},
    {"http_1_0_ping", "POST /api/ping HTTP/1.0\r\nX-Token: {t}\r\n\r\n", 200, "\"ok\"\n"},
    {"non_json_body", post("/api/ping", "ein paar Wörter"), 200, "\"ok\"\n"},
    {"deeply_nested_unfinished_json", post("/api/ping", std::string(65536, '[')), 200, "\"ok\"\n"},
    {"deeply_nested_json",
     post("/api/ping", "{\"x\":" + std::string(30000, '[') + std::string(30000, ']') + "}"), 200, "\"ok\"\n"},
    {"invalid_utf8_in_json", post("/api/ping", "{\"conn\":{\"host\":\"\xFF\xC3\"}}"), 200, "\"ok\"\n"},
    {"chunked_body",
     "POST /api/ping HTTP/1.1\r\nX-Token: {t}\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n{}x\r\n0\r\n\r\n",
     200, "\"ok\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(badInputCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST_F(Running, HeaderLineOfFiftyMebibytesIsCutOffWithBoundedMemory) {
  // Peak resident size in KiB before the flood, used to measure growth.
  long peakBefore = app.peakResidentKiB();
  ClientConnection connection(app.port);
  connection.send("GET /?t=" + app.token + " HTTP/1.1\r\nX-Long: ");
  std::string block(1 << 20, 'a');
  int sent = 0;
  while (sent < 50 && connection.send(block)) ++sent;
  // A server that kept reading would take all 50 blocks of 1 MiB, so sending must fail earlier.
  EXPECT_LT(sent, 50) << "the server kept taking header bytes";
  EXPECT_TRUE(connection.closedWithoutAnswer());
  // Peak growth must stay below 16 MiB (16 * 1024 KiB).
  EXPECT_LT(app.peakResidentKiB() - peakBefore, 16 * 1024);
  expectStillServing();
}

struct LargeBodyCase {
  const char* reason;
  std::string token;  // "{t}" for the right one
  int status;
  std::string body;
};

class LargeBody : public Running, public testing::WithParamInterface<LargeBodyCase> {};

TEST_P(LargeBody, TenMegabytesAreAnsweredWithoutBeingTakenIn) {
  const LargeBodyCase& c = GetParam();
  long peakBefore = app.peakResidentKiB();
  ClientConnection connection(app.port);
  connection.send("POST /api/ping HTTP/1.1\r\nX-Token: " + withToken(c.token, app.token) +
                  "\r\nContent-Length: 10000000\r\n\r\n");
  // The 10 MB body goes out on its own thread while the main thread reads. The server may answer
  // and close before all of it arrives, which ends the send loop.
  std::thread sender([&connection] {
    std::string block(1 << 20, ' ');
    for (int i = 0; i < 10 && connection.send(block); ++i) {
    }
  });
  auto answer = connection.readAnswer(10s);
  sender.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, c.status);
  EXPECT_EQ(answer->body, c.body);
  // Connection: close is expected with either token, because the rest of the body stays unread.
  EXPECT_EQ(answer->header("Connection"), "close");
  EXPECT_LT(app.peakResidentKiB() - peakBefore, 16 * 1024);
  expectStillServing();
}

const LargeBodyCase largeBodyCases[] = {
    {"wrong_token", "0123456789abcdef0123456789abcdef", 403, "forbidden\n"},
    {"right_token", "{t}", 200, "\"ok\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LargeBody, testing::ValuesIn(largeBodyCases),
                         [](const auto& named) { return std::string(named.param.reason); });

TEST_F(Running, IdleConnectionsDoNotHoldUpANewRequest) {
  std::vector<std::unique_ptr<ClientConnection>> idle;
  // Ten connections sit idle after a full keep-alive exchange, and ten stall inside a header line.
  // A fresh request must still be answered within 2 s.
  for (int i = 0; i < 20; ++i) {
    auto connection = std::make_unique<ClientConnection>(app.port);
    if (i % 2 == 0) {
      connection->send(requestText("POST", "/api/ping", auth()));
      ASSERT_TRUE(connection->readAnswer()) << "keep-alive connection " << i;
    } else {
      connection->send("POST /api/ping HTTP/1.1\r\nX-To");  // stalls inside its header
    }
    idle.push_back(std::move(connection));
  }
  ClientConnection fresh(app.port);
  fresh.send(requestText("POST", "/api/ping", auth()));
  auto answer = fresh.readAnswer(2s);
  ASSERT_TRUE(answer) << "a new request waited behind idle connections";
  EXPECT_EQ(answer->body, "\"ok\"\n");
}

bool canMakeNetworkNamespace(const std::string& unshareFlags) {
  // Probes whether unshare works here with these flags; status 0 means it does.
  return std::system(("unshare " + unshareFlags + " true >/dev/null 2>&1").c_str()) == 0;
}

TEST(ListenFailure, OneLineOnStandardErrorStatusOneNothingElse) {
  // As root a plain network namespace is enough. Otherwise -r adds a user namespace that maps the
  // caller to root.
  std::string flags = geteuid() == 0 ? "-n" : "-rn";
  if (!canMakeNetworkNamespace(flags)) GTEST_SKIP() << "no network namespace can be made here";
  // Without 127.0.0.1 on the loopback device nothing can listen there.
  AppProcess app(
      {"unshare", flags, "sh", "-c", "ip link set lo up && ip addr del 127.0.0.1/8 dev lo && exec \"$0\""});
  // The process must end on its own, with status 1, when it cannot listen.
  auto status = app.waitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  std::string error = app.standardError();
  const std::string prefix = "Lokaler Server konnte nicht gestartet werden: ";
  // Exactly one line: the prefix, at least one character of reason, and a newline only at the end.
  EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size() + 1 &&
              error.find('\n') == error.size() - 1)
      << error;
  EXPECT_EQ(app.readLine(100ms), std::nullopt);
  EXPECT_EQ(app.standardOutputSoFar(), "");
  // Waits 200 ms so that a late browser start would still be recorded.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app.browserCalls(), "");
}

}  // namespace
}  // namespace k31::blackbox
