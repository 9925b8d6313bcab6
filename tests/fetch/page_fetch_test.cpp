// The page fetch and header probe against scripted loopback servers:
// bodies, statuses, redirects, cookies, request headers, time-outs and the
// socket failures with their exact texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fetch/body_decoding.h"
#include "fetch/fetch.h"
#include "fetch/socket_errors.h"
#include "fetch_test_util.h"
#include "support/loopback_server.h"

using namespace std::chrono_literals;
using fetchtest::HeaderText;
using fetchtest::Page;
using fetchtest::Settings;
using testsupport::LoopbackServer;
using testsupport::Reply;

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// ---- bodies and line normalisation ----

struct BodyCase {
  const char* name;
  std::string body;
  std::string expected;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyTest, PageTextIsNormalised) {
  LoopbackServer server;
  server.Route("/", Reply::Status(200, GetParam().body, {{"Content-Type", "text/plain"}}));
  EXPECT_EQ(Page(server.Url("/")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fetch, BodyTest,
    testing::Values(BodyCase{"Empty", "", ""}, BodyCase{"NoLineBreak", "abc", "abc\r\n"},
                    BodyCase{"BareLineFeeds", "a\nb\n", "a\r\nb\r\n"},
                    BodyCase{"MixedBreaks", "a\rb\r\nc\n\rd", "a\r\nb\r\nc\r\n\r\nd\r\n"},
                    BodyCase{"EmptyLinesKept", "a\n\n\nb", "a\r\n\r\n\r\nb\r\n"}, BodyCase{"OnlyBreak", "\r\n", "\r\n"},
                    BodyCase{"StopsAtNul", std::string("before\nno\0after\nmore", 20), "before\r\nno\r\n"},
                    BodyCase{"NulFirst", std::string("\0abc", 4), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fetch, ChunkedAndCloseDelimitedBodies) {
  LoopbackServer server;
  server.Route("/chunked", Reply::Chunked(200, {"<html>", "line one\n", "line two"}, {{"Content-Type", "text/html"}}));
  server.Route("/close", Reply::UntilClose(200, "to the end\nof the stream", {{"Content-Type", "text/html"}}));
  server.Route("/slow-chunks", Reply::Empty()
                                   .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                   .Send("3\r\nabc\r\n")
                                   .Sleep(50ms)
                                   .Send("3\r\ndef\r\n0\r\n\r\n"));
  EXPECT_EQ(Page(server.Url("/chunked")), "<html>line one\r\nline two\r\n");
  EXPECT_EQ(Page(server.Url("/close")), "to the end\r\nof the stream\r\n");
  EXPECT_EQ(Page(server.Url("/slow-chunks")), "abcdef\r\n");
}

TEST(Fetch, BodyIsCappedAtSixteenMebibytes) {
  const std::string big(fetch::kMaxBodyBytes + 1024 * 1024, 'a');
  LoopbackServer server;
  server.Route("/plain", Reply::Status(200, big, {{"Content-Type", "text/plain"}}));
  server.Route("/endless", Reply::UntilClose(200, big, {{"Content-Type", "text/plain"}}));
  // A small gzip body that expands far beyond the cap.
  server.Route("/bomb", Reply::Status(200, fetchtest::Gzip(std::string(64u << 20, 'b')),
                                      {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}}));
  for (const char* path : {"/plain", "/endless"}) {
    std::u16string text = fetch::GetPageText(fetchtest::Utf16(server.Url(path)), Settings());
    ASSERT_EQ(text.size(), fetch::kMaxBodyBytes + 2) << path;
    EXPECT_EQ(text.substr(text.size() - 3), u"a\r\n") << path;
  }
  std::u16string text = fetch::GetPageText(fetchtest::Utf16(server.Url("/bomb")), Settings());
  ASSERT_EQ(text.size(), fetch::kMaxBodyBytes + 2);
  EXPECT_EQ(text.substr(0, 3), u"bbb");
}

// ---- statuses ----

TEST(Fetch, FailureStatusesGiveTheStatusLineAsSent) {
  LoopbackServer server;
  server.Route("/missing", Reply::Status(404, "<html><body>WordPress</body></html>", {{"Content-Type", "text/html"}}));
  server.Route("/custom", Reply::Status(404, "gone", {}, std::string("Nicht  Gefunden")));
  server.Route("/old", Reply::Raw("HTTP/1.0 500 Oops\r\nContent-Length: 0\r\n\r\n"));
  server.Route("/auth", Reply::Status(401, "", {{"WWW-Authenticate", "Basic realm=\"x\""}}));
  server.Route("/nowhere", Reply::Status(302, "moved"));
  server.Route("/empty-location", Reply::Redirect(301, ""));
  server.Route("/teapot-bare", Reply::Raw("HTTP/1.1 418\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(Page(server.Url("/missing")), "Error: HTTP/1.1 404 Not Found");
  EXPECT_EQ(Page(server.Url("/custom")), "Error: HTTP/1.1 404 Nicht  Gefunden");
  EXPECT_EQ(Page(server.Url("/old")), "Error: HTTP/1.0 500 Oops");
  EXPECT_EQ(Page(server.Url("/auth")), "Error: HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(Page(server.Url("/nowhere")), "Error: HTTP/1.1 302 Found");
  EXPECT_EQ(Page(server.Url("/empty-location")), "Error: HTTP/1.1 301 Moved Permanently");
  EXPECT_EQ(Page(server.Url("/teapot-bare")), "Error: HTTP/1.1 418");
  for (const char* path : {"/missing", "/auth", "/nowhere"}) EXPECT_EQ(HeaderText(server.Url(path)), std::nullopt);
}

TEST(Fetch, NotModifiedEndsTheRequestWithoutError) {
  LoopbackServer server;
  server.Route("/", Reply::Status(304, "", {{"ETag", "\"x\""}}));
  EXPECT_EQ(Page(server.Url("/")), "");
  EXPECT_EQ(HeaderText(server.Url("/")), "ETag: \"x\"\r\nContent-Length: 0\r\n");
}

TEST(Fetch, HeadRefusedWithMethodNotAllowedStillLeavesThePage) {
  LoopbackServer server;
  server.SetHandler([](const testsupport::Request& request) {
    if (request.method == "HEAD") return Reply::Status(405, "", {{"Allow", "GET"}});
    return Reply::Html("<meta name=\"generator\" content=\"Joomla!\">");
  });
  EXPECT_EQ(HeaderText(server.Url("/")), std::nullopt);
  EXPECT_EQ(Page(server.Url("/")), "<meta name=\"generator\" content=\"Joomla!\">\r\n");
}

TEST(Fetch, HeaderTextHoldsTheFinalHeadersInOrderAsNameColonValue) {
  LoopbackServer server;
  server.Route("/", Reply::Raw("HTTP/1.1 200 OK\r\n"
                               "Server:nginx\r\n"
                               "X-Powered-By:   PHP/8.2  \r\n"
                               "X-Powered-By: Plesk\r\n"
                               "X-Folded: one\r\n two\r\n"
                               "X-Empty:\r\n"
                               "Content-Length: 0\r\n\r\n"));
  EXPECT_EQ(HeaderText(server.Url("/")),
            "Server: nginx\r\nX-Powered-By: PHP/8.2\r\nX-Powered-By: Plesk\r\nX-Folded: one two\r\nX-Empty: \r\n"
            "Content-Length: 0\r\n");
}

TEST(Fetch, InterimAnswersAreSkipped) {
  LoopbackServer server;
  server.Route("/", Reply::Raw("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nX-Real: yes\r\nContent-Length: 2\r\n\r\nok"));
  EXPECT_EQ(Page(server.Url("/")), "ok\r\n");
  EXPECT_EQ(HeaderText(server.Url("/")), "X-Real: yes\r\nContent-Length: 2\r\n");
}

// ---- redirects ----

// "/r/N" redirects (relatively) to "/r/N-1"; "/r/0" is the page.
void ServeChain(LoopbackServer& server) {
  server.SetHandler([](const testsupport::Request& request) {
    const std::string path = request.Path();
    if (path.rfind("/r/", 0) != 0) return Reply::Status(404);
    int n = std::stoi(path.substr(3));
    if (n == 0) return Reply::Status(200, "final page", {{"Content-Type", "text/html"}, {"X-Final", "yes"}});
    return Reply::Redirect(302, std::to_string(n - 1), {{"X-Hop", std::to_string(n)}});
  });
}

TEST(Fetch, PageFetchFollowsNineRedirectsAndStopsQuietlyAtTheTenth) {
  LoopbackServer server;
  ServeChain(server);
  EXPECT_EQ(Page(server.Url("/r/9")), "final page\r\n");
  EXPECT_EQ(server.Requests().size(), 10u);

  LoopbackServer longer;
  ServeChain(longer);
  EXPECT_EQ(Page(longer.Url("/r/10")), "");
  const auto requests = longer.Requests();
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests.back().target, "/r/1");
  for (const auto& r : requests) EXPECT_EQ(r.method, "GET");
}

TEST(Fetch, HeaderProbeFollowsEightRedirectsAndReturnsTheNinthRedirectsHeaders) {
  LoopbackServer server;
  ServeChain(server);
  auto eight = HeaderText(server.Url("/r/8"));
  ASSERT_TRUE(eight);
  EXPECT_NE(eight->find("X-Final: yes\r\n"), std::string::npos) << *eight;

  auto nine = HeaderText(server.Url("/r/9"));
  ASSERT_TRUE(nine);
  EXPECT_EQ(*nine, "Location: 0\r\nX-Hop: 1\r\nContent-Length: 0\r\n");
  for (const auto& r : server.Requests()) EXPECT_EQ(r.method, "HEAD");
}

TEST(Fetch, SeeOtherTurnsTheProbeIntoGetWhileOtherRedirectsKeepTheMethod) {
  LoopbackServer server;
  server.Route("/303", Reply::Redirect(303, "/target"));
  server.Route("/301", Reply::Redirect(301, "/target"));
  server.Route("/307", Reply::Redirect(307, "/target"));
  server.Route("/target", Reply::Status(200, "body", {{"X-Target", "1"}}));
  for (const char* path : {"/303", "/301", "/307"}) {
    auto text = HeaderText(server.Url(path));
    ASSERT_TRUE(text) << path;
    EXPECT_EQ(*text, "X-Target: 1\r\nContent-Length: 4\r\n");
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[1].method, "GET");   // after 303
  EXPECT_EQ(requests[3].method, "HEAD");  // after 301
  EXPECT_EQ(requests[5].method, "HEAD");  // after 307
}

TEST(Fetch, RelativeAndAbsoluteLocationsAreResolvedAgainstTheCurrentUrl) {
  LoopbackServer other;
  other.Route("/elsewhere", Reply::Html("on the other server"));
  LoopbackServer server;
  server.Route("/a/b/start", Reply::Redirect(302, "../c/next?x=1#frag"));
  server.Route("/a/c/next", Reply::Redirect(301, "//127.0.0.1:" + std::to_string(other.Port()) + "/hop"));
  other.Route("/hop", Reply::Redirect(302, other.Url("/elsewhere")));
  EXPECT_EQ(Page(server.Url("/a/b/start")), "on the other server\r\n");
  EXPECT_EQ(server.Requests().at(1).target, "/a/c/next?x=1");
}

TEST(Fetch, CookiesFollowTheRedirectsOfOneRequestOnly) {
  LoopbackServer server;
  server.Route("/login", Reply::Redirect(302, "/meta", {{"Set-Cookie", "session=abc; Path=/"}}));
  // A redirect whose HTML sets a cookie through a meta element.
  server.Route("/meta", Reply::Status(302,
                                      "<html><head><meta http-equiv=\"Set-Cookie\" content=\"lang=tr; path=/\">"
                                      "</head></html>",
                                      {{"Location", "/home"}, {"Content-Type", "text/html"}}));
  server.SetHandler([](const testsupport::Request& request) {
    return Reply::Status(200, "cookie=" + request.Header("Cookie").value_or("none"));
  });
  const std::string text = Page(server.Url("/login"));
  EXPECT_NE(text.find("session=abc"), std::string::npos) << text;
  EXPECT_NE(text.find("lang=tr"), std::string::npos) << text;
  // A new request starts without cookies.
  EXPECT_EQ(Page(server.Url("/home")), "cookie=none\r\n");
}

// ---- request headers ----

TEST(Fetch, RequestHeadersAreExactlyTheAgreedOnes) {
  LoopbackServer server;
  server.Route("/p", Reply::Status(200, "x"));
  Page(server.Url("/p?q=1"));
  HeaderText(server.Url(""), Settings(3000, u""));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  const std::string accept =
      "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
      "Accept-Encoding: deflate, gzip, identity\r\n";
  EXPECT_EQ(requests[0].head, "GET /p?q=1 HTTP/1.1\r\n" + host + accept + "User-Agent: LumasiftTest/1.0\r\n\r\n");
  // Empty path becomes "/"; an empty user agent sends no User-Agent at all.
  EXPECT_EQ(requests[1].head, "HEAD / HTTP/1.1\r\n" + host + accept + "\r\n");
}

TEST(Fetch, CredentialsInUrlsAreNeverSent) {
  LoopbackServer server;
  server.Route("/", Reply::Redirect(302, "http://other:secret@127.0.0.1:" + std::to_string(server.Port()) + "/next"));
  server.Route("/next", Reply::Html("ok"));
  const std::string url = "http://user:password@127.0.0.1:" + std::to_string(server.Port()) + "/";
  EXPECT_EQ(Page(url), "ok\r\n");
  for (const auto& request : server.Requests()) EXPECT_EQ(request.Header("Authorization"), std::nullopt);
}

TEST(Fetch, IPv6LiteralHostsWork) {
  LoopbackServer::Options options;
  options.ipv6 = true;
  LoopbackServer server(options);
  server.Route("/", Reply::Html("six"));
  EXPECT_EQ(Page(server.Url("/")), "six\r\n");
  EXPECT_EQ(server.Requests().at(0).Header("Host"), "[::1]:" + std::to_string(server.Port()));
}

// ---- connection failures ----

TEST(Fetch, SocketFailuresCarryTheirWindowsSocketsNumbersAndTexts) {
  testsupport::RefusingPort refusing;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
  EXPECT_EQ(Page(refused), "Error: Socket Error # 10061 Connection refused.");
  EXPECT_EQ(HeaderText(refused), std::nullopt);
  EXPECT_EQ(Page("http://no-such-host.invalid/"), "Error: Socket Error # 11001 Host not found.");

  LoopbackServer server;
  server.Route("/reset", Reply::Empty().Reset());
  EXPECT_EQ(Page(server.Url("/reset")), "Error: Socket Error # 10054 Connection reset by peer.");
}

TEST(Fetch, OtherSocketErrorsKeepTheirWindowsSocketsForm) {
  struct Case {
    int error;
    const char* message;
  };
  for (const auto& [error, message] :
       std::vector<Case>{{ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
                         {ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
                         {ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
                         {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
                         {EHOSTDOWN, "Socket Error # 10064\r\nHost is down."},
                         {EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
                         {ECONNABORTED, "Socket Error # 10053\r\nSoftware caused connection abort."}})
    EXPECT_EQ(fetch::SocketErrorMessage(fetch::WsaNumberFromErrno(error)), message) << error;
  EXPECT_EQ(fetch::SocketErrorMessage(fetch::kWsaHostNotFound), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(fetch::WsaNumberFromErrno(0), 0);
}

TEST(Fetch, EarlyCloseIsAGracefulCloseFailure) {
  LoopbackServer server;
  server.Route("/nothing", Reply::Empty().Close());
  server.Route("/half-head", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Ty").Close());
  server.Route("/short", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this").Close());
  server.Route("/short-chunk", Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc").Close());
  for (const char* path : {"/nothing", "/half-head", "/short", "/short-chunk"})
    EXPECT_EQ(Page(server.Url(path)), "Error: Connection Closed Gracefully.") << path;
  // A malformed body is a failure too, but not a close.
  server.Route("/bad-chunk", Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"));
  const std::string text = Page(server.Url("/bad-chunk"));
  EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
  EXPECT_NE(text, "Error: Connection Closed Gracefully.");
}

TEST(Fetch, HeaderLineOverTheClientsLimitIsNamedAsSuch) {
  // libcurl refuses a single header line of more than 100 KB; that is no
  // shortage of memory, whatever libcurl's own code for it says.
  const std::string longLine = "X-Filler: " + std::string(200 * 1024, 'a') + "\r\n";
  LoopbackServer server;
  server.Route("/", Reply::Raw("HTTP/1.1 200 OK\r\n" + longLine + "Content-Length: 2\r\n\r\nok"));
  server.Route("/hop", Reply::Raw("HTTP/1.1 302 Found\r\nLocation: /\r\n" + longLine + "Content-Length: 0\r\n\r\n"));
  EXPECT_EQ(Page(server.Url("/")), "Error: Response header line too long.");
  EXPECT_EQ(Page(server.Url("/hop")), "Error: Response header line too long.");
  EXPECT_EQ(HeaderText(server.Url("/")), std::nullopt);
}

TEST(Fetch, UnknownSchemeWithoutPortFailsAndWithPortSpeaksHttp) {
  LoopbackServer server;
  server.Route("/", Reply::Html("plain"));
  EXPECT_EQ(Page("httpx://127.0.0.1/"), "Error: Unknown Protocol");
  EXPECT_EQ(Page("httpx://127.0.0.1:" + std::to_string(server.Port()) + "/"), "plain\r\n");
  server.Route("/ftp", Reply::Redirect(302, "ftp://127.0.0.1/file"));
  EXPECT_EQ(Page(server.Url("/ftp")), "Error: Unknown Protocol");
}

// A URL that cannot be sent as given: no request at all, and a text that
// says why (a NUL once cut the URL short and fetched what was before it).
TEST(Fetch, UrlsWithControlCharactersOrImpossiblePortsAreNotFetched) {
  LoopbackServer server;
  server.Route("/", Reply::Html("plain"));
  const std::string base = server.Url("/");
  const struct {
    std::u16string url;
    const char* expected;
  } cases[] = {
      {fetchtest::Utf16(base) + std::u16string(1, u'\0') + u"evil", "Error: URL contains a control character."},
      {fetchtest::Utf16(base) + u"a\tb", "Error: URL contains a control character."},
      {fetchtest::Utf16(base) + u"\x1b[2J", "Error: URL contains a control character."},
      {fetchtest::Utf16(base) + u"a\x7f", "Error: URL contains a control character."},
      {fetchtest::Utf16(base) + u"a\u009b", "Error: URL contains a control character."},
      {u"http://127.0.0.1:99999/", "Error: Invalid port number."},
      {u"http://127.0.0.1:8x/", "Error: Invalid port number."},
      {u"http://127.0.0.1:0/", "Error: Invalid port number."},  // parses, but cannot be connected to
      {u"ftp://127.0.0.1:00/", "Error: Invalid port number."},
  };
  for (const auto& c : cases) {
    const fetch::PageFetch page = fetch::FetchPage(c.url, Settings());
    EXPECT_EQ(fetchtest::Utf8(page.text), c.expected) << fetchtest::Utf8(c.url);
    EXPECT_TRUE(page.failed);
    EXPECT_EQ(fetch::GetHeaderText(c.url, Settings()), std::nullopt);
  }
  EXPECT_TRUE(server.Requests().empty());
  // A redirect to an impossible port says so too.
  server.Route("/far", Reply::Redirect(302, "http://127.0.0.1:70000/"));
  EXPECT_EQ(Page(server.Url("/far")), "Error: Invalid port number.");
  server.Route("/zero", Reply::Redirect(302, "http://127.0.0.1:0/"));
  EXPECT_EQ(Page(server.Url("/zero")), "Error: Invalid port number.");
}

// ---- time-outs ----

TEST(Fetch, SilenceLongerThanTheResponseTimeOutIsAReadTimeOut) {
  LoopbackServer server;
  server.Route("/silent", Reply::Empty().Idle());
  server.Route("/stalls", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Idle());
  for (const char* path : {"/silent", "/stalls"}) {
    auto start = Clock::now();
    EXPECT_EQ(Page(server.Url(path), Settings(300)), "Error: Read timed out.") << path;
    long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 290) << path;
    EXPECT_LT(elapsed, 2000) << path;
  }
  EXPECT_EQ(HeaderText(server.Url("/silent"), Settings(300)), std::nullopt);
}

TEST(Fetch, TheResponseTimeOutBoundsEachWaitNotTheWholeRequest) {
  LoopbackServer server;
  Reply slow = Reply::Empty().Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  for (char c : std::string("abcde")) slow.Sleep(120ms).Send(std::string(1, c));
  server.Route("/", slow);
  // 600 ms in all, never more than 120 ms without data.
  EXPECT_EQ(Page(server.Url("/"), Settings(400)), "abcde\r\n");
  // 0: no limit at all.
  server.Route("/late", Reply::Html("late").Delay(500ms));
  EXPECT_EQ(Page(server.Url("/late"), Settings(0)), "late\r\n");
}

TEST(Fetch, NoConnectionWithinTheConnectTimeOut) {
  // A listener whose backlog is full lets further connection attempts hang.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(50ms);
  fetch::RequestSettings settings = Settings();
  settings.connectTimeoutMs = 300;
  auto start = Clock::now();
  EXPECT_EQ(Page("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", settings),
            "Error: Connect timed out.");
  EXPECT_LT(ElapsedMs(start), 2000);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(Fetch, AbandonEndsATransferPromptly) {
  LoopbackServer server;
  server.Route("/", Reply::Empty().Idle());
  std::atomic<bool> abandon{false};
  fetch::RequestSettings settings = Settings(0);
  settings.abandon = &abandon;
  std::thread raiser([&] {
    std::this_thread::sleep_for(150ms);
    abandon = true;
  });
  auto start = Clock::now();
  std::string text = Page(server.Url("/"), settings);
  raiser.join();
  EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
  EXPECT_LT(ElapsedMs(start), 1000);
  // Raised before the call: nothing is sent at all.
  const size_t before = server.Requests().size();
  EXPECT_EQ(Page(server.Url("/"), settings).rfind("Error: ", 0), 0u);
  EXPECT_EQ(server.Requests().size(), before);
}

TEST(Fetch, ManyFetchesAtOnceShareNothing) {
  LoopbackServer server;
  server.SetHandler([](const testsupport::Request& request) {
    // Each thread sets its own cookie and reads it back after a redirect.
    const std::string path = request.Path();
    if (path.rfind("/start/", 0) == 0)
      return Reply::Redirect(302, "/end", {{"Set-Cookie", "who=" + path.substr(7) + "; Path=/"}});
    return Reply::Status(200, fetchtest::Gzip("for " + request.Header("Cookie").value_or("nobody")),
                         {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}})
        .Delay(10ms);
  });
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        std::string text = Page(server.Url("/start/" + std::to_string(i)));
        if (text != "for who=" + std::to_string(i) + "\r\n") results[i] += text + "|";
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "");
}

// ---- connections reused across redirects ----

// A server that ends the connection right after every answer without saying
// so (no "Connection: close"): the next hop's request goes out on a
// connection that is about to die and is answered by a reset. libcurl's own
// retry gives up after five of these per handle, so a chain of nine
// redirects needs ours.
TEST(Fetch, RequestOnAReusedConnectionThatDiedIsSentAgain) {
  LoopbackServer server;
  server.SetHandler([](const testsupport::Request& request) {
    const std::string path = request.Path();
    const int hop = std::stoi(path.substr(path.rfind('/') + 1));
    const std::string chain = path.substr(0, path.rfind('/'));
    if (hop < 9) return Reply::Redirect(302, chain + "/" + std::to_string(hop + 1)).Sleep(2ms).Close();
    return Reply::Html("end of " + chain).Sleep(2ms).Close();
  });
  std::vector<std::thread> threads;
  std::vector<std::string> failures(16);
  for (size_t i = 0; i < failures.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) {
        const std::string chain = "/c" + std::to_string(i) + "-" + std::to_string(round);
        const std::string page = Page(server.Url(chain + "/0"));
        if (page != "end of " + chain + "\r\n") failures[i] += page + "|";
        if (!HeaderText(server.Url(chain + "/0"))) failures[i] += "probe failed|";
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

TEST(Fetch, ResetOfAReusedConnectionBeforeAnyAnswerIsRetriedOnceOnANewConnection) {
  LoopbackServer server;
  // The first connection answers the redirect, takes the next request and
  // resets (RST, not FIN) without a byte of answer.
  server.SetHandler([](const testsupport::Request& request) {
    if (request.Path() == "/a") {
      Reply reply = Reply::Redirect(302, "/b");
      if (request.connection == 1) reply.ReadSome().Reset();
      return reply;
    }
    return Reply::Html("page b");
  });
  EXPECT_EQ(Page(server.Url("/a")), "page b\r\n");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Path(), "/b");
  EXPECT_EQ(requests[1].connection, 2);

  // Only once: a server that resets the request on the new connection too
  // fails the site with the reset.
  LoopbackServer hostile;
  hostile.SetHandler([](const testsupport::Request& request) {
    if (request.Path() == "/a") return Reply::Redirect(302, "/b");
    return Reply::Empty().Reset();
  });
  EXPECT_EQ(Page(hostile.Url("/a")), "Error: Socket Error # 10054 Connection reset by peer.");
  EXPECT_EQ(hostile.Requests().size(), 3u);

  // An answer that had begun is not asked again.
  LoopbackServer partial;
  partial.SetHandler([](const testsupport::Request& request) {
    if (request.Path() == "/a") return Reply::Redirect(302, "/b");
    return Reply::Raw("HTTP/1.1 200 OK\r\nContent-Le").Reset();
  });
  EXPECT_EQ(Page(partial.Url("/a")), "Error: Socket Error # 10054 Connection reset by peer.");
  EXPECT_EQ(partial.Requests().size(), 2u);
}

// ---- the time-out fields ----

TEST(Fetch, TimeOutFieldsAreReadAsIntegers) {
  struct Case {
    std::u16string text;
    long expected;
  };
  for (const auto& [text, expected] : std::vector<Case>{{u"2500", 2500},
                                                        {u"0", 0},
                                                        {u"", -1},
                                                        {u"abc", -1},
                                                        {u"12a", -1},
                                                        {u"1.5", -1},
                                                        {u"  750", 750},
                                                        {u"750 ", -1},
                                                        {u"+40", 40},
                                                        {u"-40", 0},
                                                        {u"$10", 16},
                                                        {u"0x1F", 31},
                                                        {u"2147483647", 2147483647},
                                                        {u"2147483648", -1}})
    EXPECT_EQ(fetch::TimeoutFromText(text, -1), expected) << fetchtest::Utf8(text);
  EXPECT_EQ(fetch::TimeoutFromText(u"", fetch::kHeaderProbeDefaultTimeoutMs), 10000);
}

}  // namespace
