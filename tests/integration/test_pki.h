// A throw-away certificate authority and a server certificate for 127.0.0.1,
// made with the openssl command when a test or benchmark runs, for vorla-sim's
// HTTPS (--tls-cert, --tls-key) and the library's VORLA_CA_FILE.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vorla::testing {

struct TestPki {
    std::string ca;           // the CA certificate (PEM): what a client trusts
    std::string server_cert;  // the server's certificate (PEM), signed by the CA
    std::string server_key;   // its private key (PEM)
};

// Makes the files in `dir` (created if needed); empty paths when openssl failed.
inline TestPki make_test_pki(const std::filesystem::path& dir, const std::string& name = "vorla test CA") {
    std::filesystem::create_directories(dir);
    const auto at = [&dir](const char* file) { return "'" + (dir / file).string() + "'"; };
    {
        std::ofstream ext(dir / "server.ext");
        ext << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
    }
    const std::string quiet = " >/dev/null 2>&1";
    const std::string commands[] = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + name + "' -keyout " + at("ca.key") +
            " -out " + at("ca.pem") + quiet,
        "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + at("server.key") + " -out " +
            at("server.csr") + quiet,
        "openssl x509 -req -days 2 -in " + at("server.csr") + " -CA " + at("ca.pem") + " -CAkey " + at("ca.key") +
            " -set_serial 1 -extfile " + at("server.ext") + " -out " + at("server.pem") + quiet,
    };
    for (const std::string& command : commands)
        if (std::system(command.c_str()) != 0) return {};
    return {(dir / "ca.pem").string(), (dir / "server.pem").string(), (dir / "server.key").string()};
}

}  // namespace vorla::testing
