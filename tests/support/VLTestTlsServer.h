// An HTTPS server on 127.0.0.1 for the network tests: openssl s_server
// serving the files of a temporary directory, with a certificate for the name
// "localhost" (and no address) signed by a CA made for the test. The
// certificates are made with the openssl command when the server starts.
// POSIX side in VLTestTlsServer_posix.cpp; on Windows (VLTestTlsServer_win32.cpp)
// the openssl command of the Unix side that Wine runs the tests on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VLTestSupport.h"

namespace vltest {

class TlsTestServer {
public:
    TlsTestServer();
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Whether this platform has an openssl command to serve with: always on
    // POSIX; on Windows only under Wine, with the Unix side's openssl.
    static bool supported();

    // True once the certificates exist and the server listens.
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // "https://localhost:<port>" + path.
    std::string url(const std::string& path) const;
    // The CA's certificate (PEM), and a directory holding it under its hash.
    std::string caFile() const { return m_dir.file("ca.pem"); }
    std::string caDir() const { return m_dir.file("cadir"); }
    // Serves content at path ("/a/b") as a whole HTTP/1.0 answer with its
    // Content-Length; directories are made as needed.
    void addFile(const std::string& path, const std::string& content);

private:
    // The openssl commands that make the certificates, run in the server's
    // directory, and the arguments of the server itself (run in "www").
    static std::vector<std::vector<std::string>> certificateCommands();
    std::vector<std::string> serverArguments() const;
    // The platform's side: makes the certificates and starts the server;
    // stops it.
    bool start();
    void stop();

    TempDir m_dir;
    bool m_ok = false;
    int m_port = 0;
    std::intptr_t m_process = -1; // POSIX: the server's process id
    int m_stdin = -1; // POSIX: kept open, the server must not see the end of its input
};

} // namespace vltest
