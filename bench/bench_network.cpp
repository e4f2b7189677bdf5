// The network benchmark: relayed I1 calls through the library's `invoke`, in
// host processes of their own, to vorla-sim behind a delay proxy (delay_proxy.h)
// that adds a round-trip time, over http and https. Compares ms per call with
// the physical limit: the round trip plus the simulator's own time per call, a
// bare POST of the same SOAP body straight to the simulator on a kept
// connection, measured in the same run. Run by scripts/bench-network.sh; not a test.
//
//   vorla_bench_network [--calls N] [--fresh K] [--rtt MS,MS,...]
//
// The TLS is vorla-sim's own (cpp-httplib with OpenSSL, certificate of a CA made
// for the run); the proxy relays bytes only, so the TLS handshake pays its
// round trips like on a real line. The library trusts that CA through
// VORLA_CA_FILE.
//
// Internally, `vorla_bench_network host CALLS` is the host process: it loads
// the library, makes CALLS relayed calls and prints one line per call
// ("ms cpu_ms"); the benchmark starts it with VORLA_SYSTEM_DIR (and
// VORLA_CA_FILE) set.
#include <curl/curl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "center/soap.h"
#include "bare_post.h"
#include "common/json.h"
#include "delay_proxy.h"
#include "entry/config.h"
#include "i1_request.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "sim_process.h"
#include "support.h"
#include "test_pki.h"

extern char** environ;

namespace vorla::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Invoke = void (*)(const char* const*, char* const*);

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- the host process ------------------------------------------------------------

int host_main(int calls) {
    std::string error;
    auto library = platform::DynamicLibrary::open(VORLA_LIBRARY_PATH, error);
    if (!library) {
        std::fprintf(stderr, "cannot load the library: %s\n", error.c_str());
        return 1;
    }
    const auto invoke = reinterpret_cast<Invoke>(library->symbol("invoke"));
    if (!invoke) {
        std::fprintf(stderr, "no invoke in the library\n");
        return 1;
    }
    const std::string request = i1_invoke_request(i1_document());
    std::vector<char> answer(1 << 20);
    for (int i = 0; i < calls; ++i) {
        const char* req = request.c_str();
        char* out = answer.data();
        const double cpu = cpu_ms();
        const Clock::time_point t = Clock::now();
        invoke(&req, &out);
        const double ms = ms_since(t);
        const double used = cpu_ms() - cpu;
        if (std::string_view(answer.data()).find("<ErrCode>0</ErrCode>") == std::string_view::npos) {
            std::fprintf(stderr, "call %d did not succeed: %s\n", i + 1, answer.data());
            return 1;
        }
        std::printf("%.3f %.3f\n", ms, used);
    }
    return 0;
}

struct HostRun {
    bool ok = false;
    std::vector<double> ms, cpu;  // per call
};

// Starts the host process with `calls` calls and reads its lines.
HostRun run_host(const std::string& system_dir, const std::string& ca_file, int calls) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VORLA_SYSTEM_DIR=", 17) != 0 && std::strncmp(*e, "VORLA_CA_FILE=", 14) != 0)
            env.emplace_back(*e);
    env.push_back("VORLA_SYSTEM_DIR=" + system_dir);
    if (!ca_file.empty()) env.push_back("VORLA_CA_FILE=" + ca_file);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string mode = "host", count = std::to_string(calls);
    char* argv[] = {self.data(), mode.data(), count.data(), nullptr};

    HostRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::istringstream lines(text);
    for (double ms, cpu; lines >> ms >> cpu;) {
        run.ms.push_back(ms);
        run.cpu.push_back(cpu);
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && static_cast<int>(run.ms.size()) == calls;
    return run;
}

// ---- the bare POST ---------------------------------------------------------------

// Median ms of `posts` POSTs of `envelope` to `url` on one kept connection
// (after a first one that opens it), each after a pause of `gap` (not timed);
// -1 when one failed.
double bare_post_ms(const std::string& url, const std::string& envelope, const std::string& ca_file, int posts,
                    std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    BarePost bare(url, envelope, ca_file);
    std::vector<double> times;
    bool failed = false;
    for (int i = 0; i <= posts && !failed; ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        const Clock::time_point t = Clock::now();
        failed = !bare.post();
        if (i > 0) times.push_back(ms_since(t));
    }
    return failed ? -1 : median(times);
}

// `ca` appended to a copy of the system's CA bundle, written to `path`; "" when
// there is no system bundle.
std::string system_bundle_with(const std::string& ca, const std::string& path) {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (!v || v->age < CURLVERSION_SEVENTH || !v->cainfo || !std::filesystem::exists(v->cainfo)) return {};
    testing::write_file(path, testing::read_file(v->cainfo) + testing::read_file(ca));
    return path;
}

// A copy of the system's hashed CA directory with the test CA added (openssl
// rehash); "" when there is none.
std::string system_directory_with(const std::string& ca, const std::string& path) {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (!v || v->age < CURLVERSION_SEVENTH || !v->capath || !std::filesystem::is_directory(v->capath)) return {};
    std::filesystem::create_directories(path);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(v->capath, ec))
        if (entry.path().extension() == ".pem" && std::filesystem::is_regular_file(entry.path(), ec))
            std::filesystem::copy_file(entry.path(), path + "/" + entry.path().filename().string(), ec);
    std::filesystem::copy_file(ca, path + "/zz-vorla-test-ca.pem", ec);
    const std::string rehash = "openssl rehash '" + path + "' >/dev/null 2>&1";
    return std::system(rehash.c_str()) == 0 ? path : std::string();
}

// ms and CPU ms (this process) per GET to `url` on a new libcurl handle each
// time, trusting `file` or `directory` alone; ms < 0 when one failed.
std::pair<double, double> new_handle_get_ms(const std::string& url, const std::string& file,
                                            const std::string& directory, int gets) {
    std::vector<double> times, cpus;
    std::string body;
    for (int i = 0; i < gets; ++i) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, BarePost::on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, directory.empty() ? nullptr : directory.c_str());
        const double cpu = cpu_ms();
        const Clock::time_point t = Clock::now();
        const bool ok = curl_easy_perform(h) == CURLE_OK;
        times.push_back(ms_since(t));
        cpus.push_back(cpu_ms() - cpu);
        curl_easy_cleanup(h);
        if (!ok) return {-1, -1};
    }
    return {median(times), median(cpus)};
}

std::string field(const json::Value& record, const char* name) {
    const json::Value* v = record.member(name);
    return v ? v->as_text() : std::string();
}

// ---- the benchmark ---------------------------------------------------------------

struct Options {
    int calls = 40;  // per steady-state host process; call 1 is not counted
    int fresh = 5;   // fresh host processes per first-call measure
    std::vector<int> rtts = {0, 5, 20, 50};
};

struct Row {
    std::string scheme;
    int rtt = 0;
    std::string call;  // "steady" or "first"
    double ms = 0, limit = 0, bare_via_proxy = 0;
    int connections = -1;
    std::string target;
    bool met = false, applies = false;
};

struct ClosedRow {
    std::string scheme, trust, connections;
    double ms = 0, cpu = 0;
};

class Benchmark {
public:
    explicit Benchmark(Options o) : options_(std::move(o)) {}

    bool run() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        pki_ = testing::make_test_pki(root_ / "pki");
        if (pki_.ca.empty()) return fail("openssl could not make the test certificates");
        for (const char* scheme : {"http", "https"})
            if (!run_scheme(scheme)) return false;
        return run_new_handles();
    }

    void print() const {
        std::printf("\nRelayed I1 through invoke, vorla-sim behind the delay proxy (ms, medians)\n");
        std::printf("%-6s %5s %-7s %9s %9s %7s %10s %6s  %-26s %s\n", "scheme", "RTT", "call", "ms/call", "limit",
                    "ratio", "bare/proxy", "conns", "target", "");
        for (const Row& r : rows_) {
            const bool steady = r.call == "steady";
            char ratio[32] = "-", limit[32] = "-";
            if (steady) {
                std::snprintf(limit, sizeof limit, "%.2f", r.limit);
                std::snprintf(ratio, sizeof ratio, "%.3f", r.ms / r.limit);
            } else if (r.rtt > 0) {
                std::snprintf(ratio, sizeof ratio, "%.1f RTT", r.ms / r.rtt);
            }
            std::printf("%-6s %5d %-7s %9.2f %9s %7s %10.2f %6s  %-26s %s\n", r.scheme.c_str(), r.rtt, r.call.c_str(),
                        r.ms, limit, ratio, r.bare_via_proxy,
                        r.connections >= 0 ? std::to_string(r.connections).c_str() : "-", r.target.c_str(),
                        !r.applies ? "" : r.met ? "met" : "NOT met");
        }
        std::printf("\nlimit = RTT + a bare POST straight to vorla-sim on a kept connection, the POSTs one RTT\n"
                    "apart (measured per row); bare/proxy = the same POST through the proxy (the proxy's own\n"
                    "inaccuracy); conns = connections the proxy accepted for the first call of a fresh\n"
                    "process (worst of %d); first-call ratio in round trips.\n",
                    options_.fresh);
        std::printf("\nConnections not kept (vorla-sim closes each connection after its answer), RTT 0\n");
        std::printf("%-6s %-24s %-18s %9s %12s\n", "scheme", "trusted CAs", "connection", "ms/call", "CPU ms/call");
        for (const ClosedRow& r : closed_)
            std::printf("%-6s %-24s %-18s %9.2f %12.2f\n", r.scheme.c_str(), r.trust.c_str(), r.connections.c_str(),
                        r.ms, r.cpu);
        std::printf("(CPU of the host process, all its threads, calls 2..N)\n");
        std::printf("\nA new libcurl handle per https GET to vorla-sim (RTT 0), by where the CAs come from\n");
        std::printf("%-36s %9s %12s\n", "CA source (alone)", "ms/GET", "CPU ms/GET");
        for (const HandleRow& r : handles_)
            std::printf("%-36s %9.2f %12.2f\n", r.source.c_str(), r.ms, r.cpu);
    }

    const std::string& error() const { return error_; }

private:
    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    // What a new https handle costs (as in a freshly loaded library) by the
    // way the CAs are given to libcurl: each CA source alone holds the test CA.
    bool run_new_handles() {
        testing::SimProcess sim(root_ / "https/scenario", root_ / "record-handles",
                                {"--tls-cert", pki_.server_cert, "--tls-key", pki_.server_key});
        if (sim.port() <= 0) return fail("vorla-sim did not start (https, new handles)");
        const std::string url = sim.base_url() + "/http/status/200";
        const std::string bundle = system_bundle_with(pki_.ca, root_ / "pki/bundle.pem");
        const std::string directory = system_directory_with(pki_.ca, root_ / "pki/hashed");
        const std::vector<std::tuple<std::string, std::string, std::string>> sources = {
            {"test CA file", pki_.ca, ""},
            {"system bundle file + test CA", bundle, ""},
            {"system hashed directory + test CA", "", directory},
        };
        for (const auto& [name, file, dir] : sources) {
            if (file.empty() && dir.empty()) continue;
            const auto [ms, cpu] = new_handle_get_ms(url, file, dir, 20);
            if (ms < 0) return fail("an https GET on a new handle failed (" + name + ")");
            handles_.push_back({name, ms, cpu});
        }
        return true;
    }

    bool run_scheme(const std::string& scheme) {
        const std::string dir = root_ / scheme;
        const std::string system_dir = dir + "/sys";
        std::filesystem::create_directories(system_dir);
        std::filesystem::create_directories(dir + "/scenario");
        DelayProxy proxy;
        if (proxy.port() <= 0) return fail("the delay proxy cannot listen");
        const bool tls = scheme == "https";
        const std::string ca = tls ? pki_.ca : std::string();
        const std::string proxy_base = scheme + "://127.0.0.1:" + std::to_string(proxy.port());
        std::vector<std::string> options = {"--advertise", proxy_base};
        if (tls) options.insert(options.end(), {"--tls-cert", pki_.server_cert, "--tls-key", pki_.server_key});
        testing::SimProcess sim(dir + "/scenario", dir + "/record", options);
        if (sim.port() <= 0) return fail("vorla-sim did not start (" + scheme + ")");
        proxy.set_target(sim.port());
        testing::write_file(system_dir + "/vorla.ini",
                            gbk("[医保交易地址]\r\n医保交易地址=" + proxy_base + std::string(center::kServicePath) +
                                "?WSDL\r\n"));

        // Warm-up, at RTT 0: the library writes its defaults back into vorla.ini,
        // which then settles; the simulator records the SOAP arguments.
        proxy.set_rtt(std::chrono::microseconds(0));
        if (!run_host(system_dir, ca, 2).ok) return fail("the warm-up relay failed (" + scheme + ")");
        std::this_thread::sleep_for(kConfigurationSettled + std::chrono::milliseconds(200));
        const auto posts = sim.records("POST");
        if (posts.empty()) return fail("the simulator recorded no call");
        const json::Value& sent = posts.back();
        const std::string direct_endpoint = sim.base_url() + std::string(center::kServicePath);
        const std::string proxy_endpoint = proxy_base + std::string(center::kServicePath);
        std::string envelope;
        try {
            center::ServiceDescription service;
            service.endpoint = direct_endpoint;
            service.request_namespace = std::string(center::kCenterNamespace);  // members unqualified
            envelope = center::sbiz_envelope(service, {field(sent, "arg0"), field(sent, "arg1"), field(sent, "arg2"),
                                                       field(sent, "arg3"), field(sent, "arg4")});
        } catch (const std::exception& e) {
            return fail(std::string("the SOAP body cannot be built: ") + e.what());
        }

        for (const int rtt : options_.rtts) {
            proxy.set_rtt(std::chrono::milliseconds(rtt));
            // The simulator's own time per call when calls come a round trip
            // apart, as through the proxy (a machine idle between calls wakes
            // more slowly than one answering calls back to back).
            const double bare = bare_post_ms(direct_endpoint, envelope, ca, 30, std::chrono::milliseconds(rtt));
            const double via_proxy = bare_post_ms(proxy_endpoint, envelope, ca, rtt >= 20 ? 10 : 30);
            if (bare < 0 || via_proxy < 0) return fail("a bare POST failed (" + scheme + ")");

            const HostRun steady = run_host(system_dir, ca, options_.calls);
            if (!steady.ok) return fail("a relayed call failed (" + scheme + ", steady)");
            Row s{scheme, rtt, "steady"};
            s.ms = median(std::vector<double>(steady.ms.begin() + 1, steady.ms.end()));
            s.limit = rtt + bare;
            s.bare_via_proxy = via_proxy;
            s.applies = rtt >= 5;
            s.target = "<= 1.10x limit (RTT >= 5)";
            s.met = s.ms <= 1.10 * s.limit;
            rows_.push_back(s);

            std::vector<double> first;
            int worst = 0;
            for (int i = 0; i < options_.fresh; ++i) {
                const int before = proxy.accepted();
                const HostRun one = run_host(system_dir, ca, 1);
                if (!one.ok) return fail("a relayed call failed (" + scheme + ", first call)");
                first.push_back(one.ms[0]);
                worst = std::max(worst, proxy.accepted() - before);
            }
            Row f{scheme, rtt, "first"};
            f.ms = median(first);
            f.bare_via_proxy = via_proxy;
            f.connections = worst;
            f.applies = true;
            f.target = "<= 1 connection";
            f.met = worst <= 1;
            rows_.push_back(f);
            std::fprintf(stderr, "%s RTT %d ms: steady %.2f ms (limit %.2f), first %.2f ms, %d connection(s)\n",
                         scheme.c_str(), rtt, s.ms, s.limit, f.ms, worst);
        }

        // The same host calls when no connection can be kept: every call opens
        // one (and, over https, makes a full TLS handshake and sets up its CA
        // store). Over https also with a CA file the size of the system store:
        // the system bundle with the test CA appended.
        proxy.set_rtt(std::chrono::microseconds(0));
        std::vector<std::string> closing = options;
        closing.insert(closing.end(), {"--keep-alive-max", "1"});
        testing::SimProcess closing_sim(dir + "/scenario", dir + "/record-closing", closing);
        if (closing_sim.port() <= 0) return fail("vorla-sim did not start (" + scheme + ", closing)");
        std::vector<std::pair<std::string, std::string>> trusts = {{tls ? "test CA" : "", ca}};
        if (tls) {
            const std::string bundle = system_bundle_with(ca, root_ / "pki/bundle.pem");
            if (!bundle.empty()) trusts.emplace_back("system bundle + test CA", bundle);
        }
        for (const auto& [trust, file] : trusts) {
            for (const bool keep : {true, false}) {
                proxy.set_target(keep ? sim.port() : closing_sim.port());
                const HostRun run = run_host(system_dir, file, options_.calls);
                if (!run.ok) return fail("a relayed call failed (" + scheme + ", connections not kept)");
                closed_.push_back({scheme, trust, keep ? "kept" : "new one per call",
                                   median(std::vector<double>(run.ms.begin() + 1, run.ms.end())),
                                   median(std::vector<double>(run.cpu.begin() + 1, run.cpu.end()))});
            }
        }
        proxy.set_target(sim.port());
        return true;
    }

    Options options_;
    testing::TempDir root_;
    testing::TestPki pki_;
    std::vector<Row> rows_;
    std::vector<ClosedRow> closed_;
    struct HandleRow {
        std::string source;
        double ms = 0, cpu = 0;
    };
    std::vector<HandleRow> handles_;
    std::string error_;
};

std::vector<int> parse_rtts(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
    return out;
}

}  // namespace
}  // namespace vorla::bench

int main(int argc, char** argv) {
    using namespace vorla::bench;
    if (argc == 3 && std::string(argv[1]) == "host") return host_main(std::atoi(argv[2]));
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--calls") options.calls = std::max(2, std::atoi(value.c_str()));
        else if (arg == "--fresh") options.fresh = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--rtt") options.rtts = parse_rtts(value);
        else {
            std::fprintf(stderr, "usage: vorla_bench_network [--calls N] [--fresh K] [--rtt MS,MS,...]\n");
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: vorla_bench_network [--calls N] [--fresh K] [--rtt MS,MS,...]\n");
        return 2;
    }
    Benchmark bench(options);
    const bool ok = bench.run();
    bench.print();
    if (!ok) std::printf("the benchmark could not run: %s\n", bench.error().c_str());
    return ok ? 0 : 1;
}
