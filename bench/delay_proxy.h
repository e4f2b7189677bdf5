// A TCP relay on 127.0.0.1 that puts a round-trip time between its clients and
// one target port, for the network benchmark: every byte is delayed by half the
// round trip in each direction, and a new connection's first bytes by one more
// round trip (the TCP handshake the loopback does not have). It relays bytes
// only, so a TLS handshake crosses the delay like any other exchange. Its pump
// threads wake 200 us before a chunk is due and yield until then, and ask for
// real-time scheduling (granted where the benchmark runs as root), so that a
// busy machine adds little to the delay; they sleep the rest of the time.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorla::bench {

class DelayProxy {
public:
    DelayProxy();  // listens on a free port of 127.0.0.1; port() <= 0 when it cannot
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return port_; }
    // Where accepted connections are relayed to (a port of 127.0.0.1).
    void set_target(int port) { target_ = port; }
    // The round-trip time for bytes relayed from now on, also on open connections.
    void set_rtt(std::chrono::microseconds rtt) { rtt_us_ = rtt.count(); }
    // Connections accepted so far.
    int accepted() const { return accepted_; }

    struct Connection;

private:
    void accept_loop();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> target_{0};
    std::atomic<long long> rtt_us_{0};
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
};

}  // namespace vorla::bench
