// The delay relay of the network benchmark (see delay_proxy.h). One thread
// accepts; each connection gets two pump threads, one per direction, that
// hold what they read in a queue until it is due.
#include "delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

namespace vorla::bench {

using Clock = std::chrono::steady_clock;

struct DelayProxy::Connection {
    int client = -1, server = -1;
    Clock::time_point accepted;
    std::mutex mutex;
    int pumps_done = 0;

    // Both directions end at once (a failed write, the proxy stopping).
    void break_off() {
        std::lock_guard lock(mutex);
        if (pumps_done == 2) return;
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
    void pump_done() {
        std::lock_guard lock(mutex);
        if (++pumps_done == 2) {
            ::close(client);
            ::close(server);
        }
    }
};

namespace {

void no_delay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool write_all(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

constexpr std::chrono::nanoseconds kEarlyWake = std::chrono::microseconds(200);

struct Chunk {
    Clock::time_point due;
    std::string data;  // empty: the end of this direction
};

// Relays `from` to `to`: a chunk read at t goes out at t + rtt/2, never before
// `not_before(rtt)` and never ahead of the chunk before it.
template <class NotBefore>
void pump(DelayProxy::Connection& c, int from, int to, const std::atomic<long long>& rtt_us,
          const std::atomic<bool>& stop, NotBefore not_before) {
    // Wake when a chunk is due, not up to 50 us later, and ahead of the
    // machine's other work where real-time scheduling is allowed (the pumps
    // sleep nearly all the time); otherwise a busy machine delays the wake-ups.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    const sched_param priority{10};
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
    std::deque<Chunk> queue;
    bool open = true;
    Clock::time_point last_due{};
    char buffer[65536];
    for (;;) {
        const Clock::time_point now = Clock::now();
        bool finished = false;
        while (!queue.empty() && queue.front().due <= now) {
            if (queue.front().data.empty()) {
                ::shutdown(to, SHUT_WR);
                finished = true;
                break;
            }
            if (!write_all(to, queue.front().data)) {
                c.break_off();
                finished = true;
                break;
            }
            queue.pop_front();
        }
        if (finished || stop) break;
        // A sleeping thread wakes some 100 us after its time on a virtual
        // machine: wake that much early and yield until the chunk is due.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::milliseconds(50));
        if (!queue.empty()) {
            const auto left = std::chrono::nanoseconds(queue.front().due - now);
            if (left <= kEarlyWake) {
                std::this_thread::yield();
                wait = std::chrono::nanoseconds(0);
            } else {
                wait = std::min(wait, left - kEarlyWake);
            }
        }
        const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        if (!open) {
            ::nanosleep(&ts, nullptr);
            continue;
        }
        pollfd p{from, POLLIN, 0};
        if (::ppoll(&p, 1, &ts, nullptr) <= 0) continue;
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        const Clock::time_point read_at = Clock::now();
        const std::chrono::microseconds rtt(rtt_us.load());
        const Clock::time_point due = std::max({read_at + rtt / 2, not_before(rtt), last_due});
        last_due = due;
        if (n > 0) {
            queue.push_back({due, std::string(buffer, static_cast<size_t>(n))});
        } else {
            open = false;
            queue.push_back({due, std::string()});
        }
    }
    c.pump_done();
}

}  // namespace

DelayProxy::DelayProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        port_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

DelayProxy::~DelayProxy() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> pumps;
    {
        std::lock_guard lock(mutex_);
        pumps.swap(pumps_);
    }
    for (std::thread& t : pumps) t.join();  // each ends within 50 ms of the stop
    if (listener_ >= 0) ::close(listener_);
}

void DelayProxy::accept_loop() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const Clock::time_point accepted = Clock::now();
        ++accepted_;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_.load()));
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (server >= 0) ::close(server);
            ::close(client);
            continue;
        }
        no_delay(client);
        no_delay(server);
        auto c = std::make_shared<Connection>();
        c->client = client;
        c->server = server;
        c->accepted = accepted;
        std::lock_guard lock(mutex_);
        // Toward the server: the first bytes wait for the handshake (one round
        // trip) plus their half; back to the client: half a round trip.
        pumps_.emplace_back([this, c] {
            pump(*c, c->client, c->server, rtt_us_, stop_,
                 [&](std::chrono::microseconds rtt) { return c->accepted + rtt + rtt / 2; });
        });
        pumps_.emplace_back([this, c] {
            pump(*c, c->server, c->client, rtt_us_, stop_,
                 [](std::chrono::microseconds) { return Clock::time_point{}; });
        });
    }
}

}  // namespace vorla::bench
