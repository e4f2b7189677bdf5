// The HTTP transport against fake peers that misbehave: trickling answers,
// answers without end, connections closed at the worst moment, redirects to
// other hosts; each peer counts the connections and requests it received.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "center/center_client.h"
#include "center/packing.h"
#include "center/soap.h"
#include "common/text.h"
#include "http/operations.h"
#include "platform/http.h"
#include "loopback.h"
#include "sim_process.h"
#include "support.h"
#include "test_pki.h"

namespace vorla {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Filled by read_request: method is the text before the first space of the head, path is the text
// between the first and second spaces, head keeps its closing blank line, and body holds exactly
// Content-Length bytes.
struct Request {
    std::string method, path, head, body;
};

// A peer on 127.0.0.1 that serves one connection at a time with `serve`, which
// returns when it is done with the connection (the peer then closes it).
class FakePeer {
public:
    using Serve = std::function<void(FakePeer&, int fd)>;

    // The listener is opened before the thread starts, so run() never polls a listener_ that is
    // still -1.
    explicit FakePeer(Serve serve) : serve_(std::move(serve)) {
        listener_ = testing::listen_on_loopback(port_);
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is set before the join. run() and read_some() check it after each poll of at most 50
    // ms, so the join returns soon unless serve_ is busy elsewhere. trickle watches stopping() for
    // this reason. The listener is closed only after the thread has ended.
    ~FakePeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The counters are atomics because the peer thread writes them while the test thread reads
    // them without the mutex.
    int connections() const { return connections_; }
    int requests() const { return requests_; }
    // Returns a copy taken under the mutex, because the peer thread may be appending at the same
    // time.
    std::vector<Request> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Lets a serve function that writes without reading end its own loop when the destructor runs.
    bool stopping() const { return stop_; }

    // Reads one request (head and Content-Length body); false when the
    // connection ended first or the peer is stopping.
    bool read_request(int fd, Request& r) {
        // pending_ holds bytes that arrived after the previous request's body, such as a pipelined
        // request. Starting from them keeps that request from being lost. pending_ is cleared
        // because a moved-from string has no guaranteed contents.
        std::string data = std::move(pending_);
        pending_.clear();
        size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
            if (!read_some(fd, data)) return false;
        r.head = data.substr(0, head_end + 4);
        // With the head "POST /audit HTTP/1.1 ...", method is "POST" and path is "/audit".
        r.method = r.head.substr(0, r.head.find(' '));
        const size_t p = r.head.find(' ') + 1;
        r.path = r.head.substr(p, r.head.find(' ', p) - p);
        size_t length = 0;
        // Only these two spellings of the header are recognised. Without the header, length stays
        // 0 and the body is empty. If both spellings appear, the lowercase one wins. stoul stops
        // at the "\r".
        for (const char* name : {"Content-Length: ", "content-length: "})
            if (const size_t at = r.head.find(name); at != std::string::npos)
                length = std::stoul(r.head.substr(at + std::strlen(name)));
        data.erase(0, head_end + 4);
        while (data.size() < length)
            if (!read_some(fd, data)) return false;
        r.body = data.substr(0, length);
        // Anything after the body is kept for the next read_request on this connection.
        pending_ = data.substr(length);
        // The count rises before the serve function sees the request, so requests() == 1 inside a
        // serve function means the first request this peer has ever read, across all its
        // connections.
        ++requests_;
        std::lock_guard lock(mutex_);
        received_.push_back(r);
        return true;
    }

    // Partial sends are looped over. MSG_NOSIGNAL turns a closed connection into an error instead
    // of a SIGPIPE that would end the test process. On an error the function returns quietly, and
    // the serve function finds the close on its next read.
    static void write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    // With answer(307, "", "Location: /call2\r\n") the result is "HTTP/1.1 307
    // X\r\nContent-Length: 0\r\nLocation: /call2\r\n\r\n". Each extra header must end with its own
    // CRLF.
    static std::string answer(int status, std::string_view body, std::string_view extra = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n" + std::string(extra) + "\r\n" + std::string(body);
    }

private:
    // Returns true after one recv has appended at least one byte. It returns false when the peer
    // is stopping, when a new connection is waiting, or when the connection is closed or fails.
    // Polling in 50 ms steps keeps stop_ checked.
    bool read_some(int fd, std::string& data) {
        char buffer[65536];
        for (;;) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            // Only a timeout, which returns 0, looks at the listener. A poll error falls through
            // to recv, which then fails.
            if (::poll(&p, 1, 50) == 0) {
                // A client that opened another connection is done with this one.
                pollfd l{listener_, POLLIN, 0};
                // Connections are served one at a time, so a waiting connection would otherwise
                // wait for as long as the client keeps this one open.
                if (::poll(&l, 1, 0) > 0) return false;
                continue;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
            return true;
        }
    }
    // serve_ runs on the peer thread, one connection after another. pending_ is cleared so that
    // leftover bytes from the last connection are never read as the start of a request.
    void run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            // Counted at accept, before any request, so a connection that sends nothing still
            // counts.
            ++connections_;
            pending_.clear();
            serve_(*this, fd);
            ::close(fd);
        }
    }

    Serve serve_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Written by the destructor on the test thread and read by the peer thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, requests_{0};
    // Guards only received_. pending_ is touched by the peer thread alone.
    std::mutex mutex_;
    std::vector<Request> received_;
    std::string pending_;
};

// Answers every request on the connection with 200 and `body`, keeping it open.
FakePeer::Serve keep_answering(std::string body) {
    // body is captured by value, so the lambda outlives the argument. The loop ends when the
    // client closes, when the peer stops, or when the client opens another connection.
    return [body](FakePeer& peer, int fd) {
        Request r;
        while (peer.read_request(fd, r)) FakePeer::write_all(fd, FakePeer::answer(200, body));
    };
}

// SetUp drops kept connections so that none from an earlier test reaches this test's peers.
// TearDown sets the deadlines, the read timeout and the unpack limit to 0 and drops kept
// connections again, so no test's settings carry into the next.
class HttpTransport : public ::testing::Test {
protected:
    void SetUp() override { platform::http_close_kept_connections(); }
    void TearDown() override {
        http::set_deadlines(0ms, 0ms);
        http::set_read_timeout(0ms);
        center::set_unpack_limit(0);
        platform::http_close_kept_connections();
    }
};

// ---- bounded time ----------------------------------------------------------------

// Head at once, then one byte of the body every 200 ms: never 10 s of silence.
void trickle(FakePeer& peer, int fd) {
    // Only the first request on the connection is served.
    Request r;
    if (!peer.read_request(fd, r)) return;
    // The head announces 100000 bytes. At one byte per 200 ms the body never completes, so only an
    // overall deadline can end the call.
    FakePeer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    while (!peer.stopping()) {
        FakePeer::write_all(fd, "x");
        std::this_thread::sleep_for(200ms);
        // A zero-length send that fails ends the loop once the client has given up, so the peer
        // thread can move on.
        if (::send(fd, "", 0, MSG_NOSIGNAL) < 0) return;
    }
}

TEST_F(HttpTransport, TricklingPeerEndsEveryOperationAtItsDeadline) {
    testing::TempDir dir;
    testing::write_file(dir / "a.txt", "upload");
    // Each byte arrives well inside any read timeout, so the lower bound of 1400 ms, just under
    // 1500 ms, shows that a deadline ended the call. The 6 s upper bound leaves room for a slow
    // machine.
    http::set_deadlines(1500ms, 2000ms);
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> call;
    };
    const Case cases[] = {
        {"json", [](const std::string& u) { return http::json_post(u, "{}").text; }},
        {"form", [](const std::string& u) { return http::form_post(u, "{}").text; }},
        {"upload", [&dir](const std::string& u) { return http::upload_file(u, dir / "a.txt", "a").text; }},
    };
    for (const Case& c : cases) {
        // A fresh peer for each case makes requests() == 1 show that the timed-out request was not
        // sent a second time. The destructor stops trickle at the end of each iteration.
        FakePeer peer(trickle);
        const auto started = Clock::now();
        const std::string text = c.call(peer.url("/slow"));
        const auto took = Clock::now() - started;
        EXPECT_LT(took, 6s) << c.name << ": " << text;
        EXPECT_GE(took, 1400ms) << c.name << ": " << text;
        EXPECT_NE(text.find("timed out"), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(peer.requests(), 1) << c.name;
    }
    // The default deadlines are checked separately, since the short ones set above stay in force
    // until TearDown.
    EXPECT_EQ(http::kTextDeadline, 30s);
    EXPECT_EQ(http::kUploadDeadline, 10min);
}

// ---- bounded memory ----------------------------------------------------------------

TEST_F(HttpTransport, AnswerBeyondTheLimitFailsTheRequest) {
    // 3 << 20 is 3145728 bytes, three times the 1 MiB (1048576) limit set below.
    FakePeer peer([](FakePeer& p, int fd) {
        Request r;
        if (!p.read_request(fd, r)) return;
        FakePeer::write_all(fd, FakePeer::answer(200, std::string(3 << 20, 'a')));
    });
    platform::HttpRequest request;
    request.url = peer.url("/big");
    request.timeout = 10s;
    request.answer_limit = size_t{1} << 20;
    const platform::HttpResponse r = platform::http_request(request);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the answer is larger than 1048576 bytes");
    // A refused answer leaves no partial body behind.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(platform::kDefaultAnswerLimit, size_t{64} << 20);
}

TEST_F(HttpTransport, PackedAnswerInflatingBeyondTheLimitIsRefused) {
    // 65 MiB of zeros packs to well under 0.1 MiB.
    const std::string bomb = center::pack(std::string(center::kUnpackLimit + 1, '\0'));
    EXPECT_LT(bomb.size(), size_t{1} << 20);
    // try/catch is used instead of EXPECT_THROW so that the message can be compared as well.
    try {
        center::unpack(bomb);
        ADD_FAILURE() << "unpacked beyond the limit";
    } catch (const center::UnpackError& e) {
        EXPECT_STREQ(e.what(), "the unpacked answer is larger than 67108864 bytes");
    }
    // Exactly the limit still unpacks.
    center::set_unpack_limit(1000);
    EXPECT_EQ(center::unpack(center::pack(std::string(1000, 'a'))), std::string(1000, 'a'));
    EXPECT_THROW(center::unpack(center::pack(std::string(1001, 'a'))), center::UnpackError);
}

// ---- redirects ------------------------------------------------------------------------

// Answers the first request with `status` and Location `to`, then the next with 200 "moved".
FakePeer::Serve redirect_once(int status, std::function<std::string()> to) {
    // The choice depends on the peer's total request count, so only the first request of the
    // peer's life is redirected, even if the client follows on a new connection. to is a function
    // so that the Location can name the peer's own port, which is known only after construction.
    return [status, to](FakePeer& peer, int fd) {
        Request r;
        while (peer.read_request(fd, r)) {
            if (peer.requests() == 1)
                FakePeer::write_all(fd, FakePeer::answer(status, "", "Location: " + to() + "\r\n"));
            else
                FakePeer::write_all(fd, FakePeer::answer(200, "moved"));
        }
    };
}

TEST_F(HttpTransport, RedirectedPostKeepsMethodAndBodyExcept303) {
    testing::SystemDir system;
    struct Case {
        int status;
        const char* method;
        const char* body;
    };
    // 301, 302, 307 and 308 must repeat the POST with its body. 303 must turn into a GET with an
    // empty body.
    const Case cases[] = {{301, "POST", "{\"a\":1}"}, {302, "POST", "{\"a\":1}"}, {307, "POST", "{\"a\":1}"},
                          {308, "POST", "{\"a\":1}"}, {303, "GET", ""}};
    for (const Case& c : cases) {
        // The serve lambda needs the peer's own URL before the peer exists. It reads self only
        // when a request arrives, and that happens after the assignment below, because
        // monitoring_post runs later.
        FakePeer* self = nullptr;
        FakePeer peer(redirect_once(c.status, [&self] { return self->url("/audit/moved"); }));
        self = &peer;
        // The monitoring service redirects: the audit request reaches its new place.
        const std::string answer = http::monitoring_post(peer.url("/audit"), "{\"a\":1}");
        EXPECT_EQ(answer, "moved") << c.status;
        const std::vector<Request> got = peer.received();
        // Exactly two requests: the redirected one and the one at the new place. There is no
        // retry.
        ASSERT_EQ(got.size(), 2u) << c.status;
        EXPECT_EQ(got[1].path, "/audit/moved");
        EXPECT_EQ(got[1].method, c.method) << c.status;
        EXPECT_EQ(got[1].body, c.body) << c.status;
    }
}

// A minimal description of the center whose endpoint is `endpoint`.
std::string description(const std::string& endpoint) {
    // The endpoint is spliced into the location attribute of soap:address, which is the address
    // the call is then sent to.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
 xmlns:tns="http://center.vorla.local/" targetNamespace="http://center.vorla.local/" name="RemoteFacedeBeanService">
<service name="RemoteFacedeBeanService"><port name="RemoteFacedeBean" binding="tns:B">
<soap:address location=")" + endpoint + R"("/></port></service></definitions>)";
}

// The center's answer to a call: a SOAP envelope whose return element carries the packed document.
std::string sbiz_answer(const std::string& document) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/"><S:Body>)"
           R"(<ns2:sbizResponse xmlns:ns2="http://center.vorla.local/"><return>)" +
           center::pack(document) + "</return></ns2:sbizResponse></S:Body></S:Envelope>";
}

const std::string kDocument = R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><APP>C0</APP></HEAD></DATA>)";

// Descriptions are kept between exchanges, as the test that counts six requests shows. Forgetting
// them makes this exchange fetch the description again with a GET. The key is "12345678|secret",
// and the part after "|" must never reach another host.
std::string exchange_with(const std::string& address) {
    center::forget_service_descriptions();
    center::set_transport_timeout(10s);
    return center::exchange_with_current_timeout(address, "12345678|secret", "C0", "10.1.1.1", kDocument, "{}");
}

TEST_F(HttpTransport, CenterFollowsRedirectsOnlyWithinItsOrigin) {
    // Both refused cases below must leave this peer with zero requests.
    FakePeer elsewhere(keep_answering("elsewhere"));
    // The description redirected to another host (a port is another origin).
    {
        // A different port on the same address counts as another origin.
        FakePeer center(redirect_once(302, [&elsewhere] { return elsewhere.url("/wsdl"); }));
        const std::string out = exchange_with(center.url("/RemoteFacedeBean/RemoteFacedeBeanService?WSDL"));
        EXPECT_NE(out.find(center::network_prefix() + "redirect refused"), std::string::npos) << out;
    }
    // The call redirected with 307 to another host: the packed document and
    // the key after "|" do not leave.
    {
        FakePeer* self = nullptr;
        // GET returns a description pointing at /call on this peer. Any POST gets a 307 to the
        // other peer.
        FakePeer center([&](FakePeer& peer, int fd) {
            Request r;
            while (peer.read_request(fd, r)) {
                if (r.method == "GET")
                    FakePeer::write_all(fd, FakePeer::answer(200, description(self->url("/call"))));
                else
                    FakePeer::write_all(fd, FakePeer::answer(307, "", "Location: " + elsewhere.url("/call") + "\r\n"));
            }
        });
        self = &center;
        const std::string out = exchange_with(center.url("/RemoteFacedeBean/RemoteFacedeBeanService?WSDL"));
        EXPECT_NE(out.find(center::network_prefix() + "redirect refused"), std::string::npos) << out;
        // Two requests, the description and the one call, so the refused call was not retried here
        // either.
        EXPECT_EQ(center.requests(), 2);
    }
    EXPECT_EQ(elsewhere.requests(), 0) << "a request of the center went to another host";
    // Within the same origin the call is followed with its body.
    FakePeer* self = nullptr;
    // The POST to /call is sent to /call2 with a relative Location. /call2 returns the sbiz answer
    // only if the body still contains "secret", so "<answer/>" proves the body and key came along.
    FakePeer center([&](FakePeer& peer, int fd) {
        Request r;
        while (peer.read_request(fd, r)) {
            if (r.method == "GET")
                FakePeer::write_all(fd, FakePeer::answer(200, description(self->url("/call"))));
            else if (r.path == "/call")
                FakePeer::write_all(fd, FakePeer::answer(307, "", "Location: /call2\r\n"));
            else
                FakePeer::write_all(fd, FakePeer::answer(200, r.body.find("secret") != std::string::npos
                                                                  ? sbiz_answer("<answer/>")
                                                                  : std::string("no body")));
        }
    });
    self = &center;
    EXPECT_EQ(exchange_with(center.url("/RemoteFacedeBean/RemoteFacedeBeanService?WSDL")), "<answer/>");
}

// ---- kept connections, never a duplicate ----------------------------------------------

TEST_F(HttpTransport, FirstExchangeAndLaterCallsShareOneConnection) {
    FakePeer* self = nullptr;
    FakePeer center([&](FakePeer& peer, int fd) {
        Request r;
        while (peer.read_request(fd, r))
            FakePeer::write_all(fd, FakePeer::answer(200, r.method == "GET" ? description(self->url("/call"))
                                                                             : sbiz_answer("<ok/>")));
    });
    self = &center;
    const std::string address = center.url("/RemoteFacedeBean/RemoteFacedeBeanService?WSDL");
    center::forget_service_descriptions();
    center::set_transport_timeout(10s);
    // The key has no "|" part here.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(center::exchange_with_current_timeout(address, "12345678", "C0", "10.1.1.1", kDocument, "{}"),
                  "<ok/>");
    EXPECT_EQ(center.requests(), 6);  // the description once, five calls
    // One connection means the description fetch and all five calls went over the same kept
    // connection.
    EXPECT_EQ(center.connections(), 1);
}

// The second request on a kept connection is read and the connection closed
// without an answer: the center saw it once, the call fails, nothing is sent again.
TEST_F(HttpTransport, KeptConnectionClosedAfterReadingTheRequestIsNeverSentAgain) {
    FakePeer peer([](FakePeer& p, int fd) {
        Request r;
        while (p.read_request(fd, r)) {
            // Returning makes run() close the connection without answering the second request.
            if (p.requests() == 2) return;  // read, then closed
            FakePeer::write_all(fd, FakePeer::answer(200, "one"));
        }
    });
    const auto post = [&peer](const char* body) {
        return platform::http_post(peer.url("/d1"), {{"Content-Type", "text/plain"}}, body, 10s);
    };
    const platform::HttpResponse first = post("first");
    ASSERT_TRUE(first.ok) << first.error;
    const platform::HttpResponse second = post("second");
    EXPECT_FALSE(second.ok);
    EXPECT_NE(second.error.find("not sent again"), std::string::npos) << second.error;
    // Any second send would have arrived within this pause, before the count is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(peer.requests(), 2) << "the request was sent again";
    // The same through a text POST (no body rewinding either way).
    const http::Result third = http::json_post(peer.url("/d1"), "{}");
    EXPECT_TRUE(third.ok) << third.text;
    EXPECT_EQ(peer.requests(), 3);
}

// The peer closes right after each answer (without saying so): the next
// request goes on a new connection, once, and is answered.
TEST_F(HttpTransport, KeptConnectionClosedAfterTheAnswerGivesANewConnection) {
    FakePeer peer([](FakePeer& p, int fd) {
        Request r;
        // One request per connection, then a close with no Connection: close header.
        if (p.read_request(fd, r)) FakePeer::write_all(fd, FakePeer::answer(200, "one"));
    });
    for (int i = 0; i < 3; ++i) {
        const platform::HttpResponse r =
            platform::http_post(peer.url("/d1"), {{"Content-Type", "text/plain"}}, "body", 10s);
        EXPECT_TRUE(r.ok) << i << ": " << r.error;
        // The pause lets the close reach the client, so the next request finds a closed kept
        // connection instead of racing the close.
        std::this_thread::sleep_for(100ms);  // the close has arrived
    }
    EXPECT_EQ(peer.requests(), 3);
    // Three connections for three requests, and no request was sent twice.
    EXPECT_EQ(peer.connections(), 3);
}

TEST_F(HttpTransport, ConnectionCloseAndIdleConnectionsAreNotReused) {
    FakePeer closing([](FakePeer& p, int fd) {
        Request r;
        while (p.read_request(fd, r)) FakePeer::write_all(fd, FakePeer::answer(200, "x", "Connection: close\r\n"));
    });
    // The two peers are separate origins, so a kept connection to one does not affect the other.
    FakePeer keeping(keep_answering("x"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(platform::http_get(closing.url("/"), 10s).ok);
        EXPECT_TRUE(platform::http_get(keeping.url("/"), 10s).ok);
    }
    EXPECT_EQ(closing.connections(), 2);
    EXPECT_EQ(keeping.connections(), 1);
    // After the idle limit the client opens a new connection. The keeping peer's read_some sees it
    // waiting on the listener, leaves the old connection and accepts the new one.
    std::this_thread::sleep_for(platform::kKeptConnectionIdle + 300ms);
    EXPECT_TRUE(platform::http_get(keeping.url("/"), 10s).ok);
    EXPECT_EQ(keeping.connections(), 2) << "a connection idle too long was used again";
}

// ---- private CA ------------------------------------------------------------------------

TEST_F(HttpTransport, CaFileFromTheEnvironmentIsTheOneTrusted) {
    FakePeer peer(keep_answering("x"));
    const std::string url = "https://127.0.0.1:" + peer.url("/").substr(std::string("http://127.0.0.1:").size());
    testing::TempDir dir;
    // The path contains non-ASCII characters, so the error must carry them as given.
    const std::string missing = dir / "没有的-ca.pem";
    ::setenv("VORLA_CA_FILE", missing.c_str(), 1);
    const platform::HttpResponse r = platform::http_get(url, 5s);
    ::unsetenv("VORLA_CA_FILE");
    EXPECT_FALSE(r.ok);
    // The error names the missing file, which shows the variable was read.
    EXPECT_NE(r.error.find(missing), std::string::npos) << r.error;
}

// vorla-sim over HTTPS with a certificate of a throw-away CA. The same origin
// is asked in turn with different trust: only the CA that signed the server's
// certificate lets a request through, also on a handle (and connection) that
// another trust left behind, and the system store (no VORLA_CA_FILE) knows
// neither CA.
TEST_F(HttpTransport, OnlyTheTrustedCaLetsAnHttpsRequestThrough) {
    testing::TempDir dir;
    const testing::TestPki pki = testing::make_test_pki(dir / "pki");
    const testing::TestPki other = testing::make_test_pki(dir / "other", "another CA");
    // An empty path means openssl failed to make that PKI.
    ASSERT_FALSE(pki.ca.empty() || other.ca.empty()) << "openssl could not make the certificates";
    std::filesystem::create_directories(dir / "scenario");
    testing::SimProcess sim(dir / "scenario", dir / "record",
                            {"--tls-cert", pki.server_cert, "--tls-key", pki.server_key});
    ASSERT_GT(sim.port(), 0);
    const std::string url = sim.base_url() + "/http/status/200?body=through";
    // The simulator must have started with TLS, or the cases below would test nothing.
    ASSERT_EQ(url.rfind("https://", 0), 0u);
    struct Case {
        const char* trust;
        std::string ca_file;  // empty: VORLA_CA_FILE unset, the system store
        bool through;
    };
    // Order matters. The second and fifth cases follow a successful request to the same origin, so
    // a connection and handle verified under the signing CA exist. The other trust must still
    // refuse them.
    const Case cases[] = {
        {"the CA that signed the server", pki.ca, true},
        {"another CA, after a kept connection", other.ca, false},
        {"the system store", "", false},
        {"the signing CA again", pki.ca, true},
        {"the system store, after a kept connection", "", false},
    };
    for (const Case& c : cases) {
        if (c.ca_file.empty())
            ::unsetenv("VORLA_CA_FILE");
        else
            ::setenv("VORLA_CA_FILE", c.ca_file.c_str(), 1);
        // The variable is unset right after each request, so a failed expectation never leaves it
        // set for later tests.
        const platform::HttpResponse r = platform::http_get(url, 10s);
        ::unsetenv("VORLA_CA_FILE");
        if (c.through) {
            EXPECT_TRUE(r.ok && r.status == 200) << c.trust << ": " << r.error;
            EXPECT_EQ(r.body, "through") << c.trust;
        } else {
            EXPECT_FALSE(r.ok) << c.trust << ": an untrusted server was accepted";
            EXPECT_NE(r.error.find("certificate"), std::string::npos) << c.trust << ": " << r.error;
        }
    }
}

}  // namespace
}  // namespace vorla
