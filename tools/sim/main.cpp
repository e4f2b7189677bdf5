// vorla-sim: serves the remote services of the library on 127.0.0.1 for tests,
// the demo and integrators. See README.md.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "../common/args.h"
#include "sim.h"

namespace {

constexpr const char* kUsage =
    "usage: vorla-sim [--port N] [--scenario DIR] [--record DIR] [--tls-cert FILE --tls-key FILE]\n"
    "                 [--advertise URL] [--keep-alive-max N]\n"
    "\n"
    "Simulates the insurance center (service description and sbiz endpoint at\n"
    "/RemoteFacedeBean/RemoteFacedeBeanService) on 127.0.0.1, and offers a\n"
    "generic HTTP endpoint under /http/ (GET or POST):\n"
    "    /http/status/CODE[?body=TEXT&type=CONTENT_TYPE]  answers with that status\n"
    "    /http/redirect/CODE[?to=URL]    3xx (302 without CODE) to URL\n"
    "                                    (default /http/status/200)\n"
    "    /http/delay/MS[?body=TEXT]      answers 200 after MS milliseconds\n"
    "    /http/echo                      answers a JSON text of the request: method,\n"
    "                                    path, query, headers, body, body_base64,\n"
    "                                    parts (multipart: name, filename,\n"
    "                                    content_type, content, content_base64)\n"
    "    /http/drop                      closes the connection without an answer\n"
    "\n"
    "  --port N        port to listen on, 1 to 65535; 0 (the default) picks a free one.\n"
    "                  Prints \"listening on PORT\" once the server accepts.\n"
    "  --scenario DIR  answers per business type, read at every request:\n"
    "                    BIZ.xml    GBK answer document, packed and returned\n"
    "                    BIZ.fault  SOAP fault with this GBK text\n"
    "                    BIZ.raw    returned as the result text without packing\n"
    "                               (empty file: empty result; garbage: bad Base64)\n"
    "                    BIZ.http   bare HTTP status (e.g. 503) without SOAP\n"
    "                    BIZ.delay  milliseconds to wait before answering\n"
    "                    BIZ.drop   close the connection without answering\n"
    "                    service.wsdl, service.xsd  replace the description and\n"
    "                               schema (${endpoint}, ${base}, ${namespace} filled in)\n"
    "                  Without an entry: a success answer for the business type.\n"
    "  --record DIR    appends every request to DIR/requests.jsonl (one JSON\n"
    "                  object per line: seq, method, path, query, arg0..arg4,\n"
    "                  document_base64 (unpacked GBK bytes), document (UTF-8)...;\n"
    "                  /http/ requests: content_type, body_base64, headers, parts).\n"
    "  --tls-cert FILE, --tls-key FILE\n"
    "                  serve HTTPS instead of HTTP with this PEM certificate chain\n"
    "                  and private key (both needed).\n"
    "  --advertise URL base URL (scheme://host:port) that the service description\n"
    "                  names as the endpoint, e.g. a proxy in front of the\n"
    "                  simulator; default: this server.\n"
    "  --keep-alive-max N  requests served on one connection before it is closed\n"
    "                  (1 closes every connection after its answer); default 100.\n"
    "  --help, -h      this text.\n"
    "Unknown options and bad numbers are refused with exit code 2.\n";

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string scenario, record, tls_cert, tls_key, advertise;
    size_t keep_alive_max = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns the argument after the option and moves i past it, so the loop does not read the
        // value as an option. When the option is last, it prints the usage text to stderr and ends
        // the process with exit code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "vorla-sim: " << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port") {
            const std::string text = value();
            // 0 is accepted here and means a free port. An empty result from parse_number refuses
            // the text with exit code 2. For example, "--port 70000" is refused, and "--port 0"
            // leaves port at 0.
            const auto number = vorla::tools::parse_number(text, 0, 65535);
            if (!number) {
                std::cerr << "vorla-sim: --port " << text
                          << ": not a port number (1 to 65535, or 0 for a free port)\n";
                return 2;
            }
            port = static_cast<int>(*number);
        } else if (arg == "--scenario") {
            scenario = value();
        } else if (arg == "--record") {
            record = value();
        } else if (arg == "--tls-cert") {
            tls_cert = value();
        } else if (arg == "--tls-key") {
            tls_key = value();
        } else if (arg == "--advertise") {
            advertise = value();
        } else if (arg == "--keep-alive-max") {
            const std::string text = value();
            // The lower bound of 1 keeps every connection able to serve at least its first
            // request.
            const auto number = vorla::tools::parse_number(text, 1, 1000000);
            if (!number) {
                std::cerr << "vorla-sim: --keep-alive-max " << text << ": not a number from 1 to 1000000\n";
                return 2;
            }
            keep_alive_max = static_cast<size_t>(*number);
        } else {
            std::cerr << "vorla-sim: unknown option " << arg << " (see vorla-sim --help)\n";
            return 2;
        }
    }

    // The option pair is refused when exactly one of the two is given. Giving both or neither
    // passes.
    if (tls_cert.empty() != tls_key.empty()) {
        std::cerr << "vorla-sim: --tls-cert and --tls-key go together\n";
        return 2;
    }

    // A missing scenario folder only warns and does not stop the server, because scenario entries
    // are looked up per request.
    if (!scenario.empty() && !std::filesystem::is_directory(scenario))
        std::cerr << "vorla-sim: warning: the scenario folder " << scenario
                  << " does not exist; every business type gets a success answer\n";

    // SIGINT and SIGTERM stop the server; they are taken by a thread of their own.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // The mask is set before any thread exists, so the listener thread and the server's workers
    // inherit it. SIGINT and SIGTERM then stay pending for the sigwait below instead of ending the
    // process or landing on a worker.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has already closed then fails with an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);

    // Holds either server kind through the base type, so the setup below is the same for HTTP and
    // HTTPS.
    std::unique_ptr<httplib::Server> served_by;
    if (tls_cert.empty()) {
        served_by = std::make_unique<httplib::Server>();
    } else {
        auto tls = std::make_unique<httplib::SSLServer>(tls_cert.c_str(), tls_key.c_str());
        // A certificate or key that cannot be used ends with exit code 1, kept apart from the code
        // 2 used for option errors.
        if (!tls->is_valid()) {
            std::cerr << "vorla-sim: cannot use the certificate " << tls_cert << " with the key " << tls_key << "\n";
            return 1;
        }
        served_by = std::move(tls);
    }
    httplib::Server& server = *served_by;
    // Head and body of an answer leave without waiting for an acknowledgement
    // (Nagle's algorithm off); an idle kept connection is closed after 5 s.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(keep_alive_max);
    std::unique_ptr<vorla::sim::Recorder> recorder;
    if (!record.empty()) recorder = std::make_unique<vorla::sim::Recorder>(record);
    // base_url stays empty until the bound port is known below. recorder is null when --record is
    // absent.
    vorla::sim::Context context{scenario, recorder.get(), {}};

    // bind_to_any_port returns the port it chose, while bind_to_port only reports success. That
    // success is mapped to the requested port, and failure to -1. For example, "--port 8080" gives
    // 8080 when it binds, so "bound <= 0" catches a failure on either path.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "vorla-sim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    context.base_url = !advertise.empty() ? advertise
                       : (tls_cert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(bound);
    // Services are added only after base_url is set and before listening starts.
    vorla::sim::add_services(server, context);

    // The server runs in a thread of its own; "listening" is announced once it
    // accepts connections, so that a stop signal never comes before the server
    // can be stopped (a stop before that would be lost and the server run on).
    std::atomic<bool> finished{false};
    // This is written by the listener thread and read only after join, which orders the write
    // before the read.
    bool served = false;
    std::thread listener([&] {
        served = server.listen_after_bind();
        finished = true;
    });
    while (!server.is_running() && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (finished) {
        listener.join();
        std::cerr << "vorla-sim: the server did not start\n";
        return 1;
    }
    // The line is flushed at once because stdout is fully buffered when it is a pipe, and a parent
    // process waits for it before connecting.
    std::printf("listening on %d\n", bound);
    std::fflush(stdout);

    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives. Both are still blocked, so the signal is taken here
    // rather than by a handler.
    sigwait(&stop_signals, &sig);
    server.stop();
    // A connection that a client keeps open would hold its worker until the
    // idle time-out (5 s); a stop does not wait for that. Requests in progress
    // get half a second to finish, then the process ends without them.
    for (int waited = 0; !finished && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // std::_Exit runs no destructors, so the still-joinable listener thread is never destroyed.
    // All stdio streams are flushed first because _Exit does not flush them.
    if (!finished) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    listener.join();
    // Exit code 1 when listen_after_bind reported failure, otherwise 0.
    return served ? 0 : 1;
}
