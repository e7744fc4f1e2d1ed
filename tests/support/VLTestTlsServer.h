// An HTTPS server on 127.0.0.1 for the network tests: openssl s_server
// serving the files of a temporary directory, with a certificate for the name
// "localhost" (and no address) signed by a CA made for the test. The
// certificates are made with the openssl command when the server starts.
#pragma once

#include <string>

#include <sys/types.h>

#include "VLTestSupport.h"

namespace vltest {

class TlsTestServer {
public:
    TlsTestServer();
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // True once the certificates exist and the server listens.
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // "https://localhost:<port>" + path.
    std::string url(const std::string& path) const;
    // The CA's certificate (PEM), and a directory holding it under its hash.
    std::string caFile() const { return m_dir.file("ca.pem"); }
    std::string caDir() const { return m_dir.file("cadir"); }
    // Serves content at path ("/a/b"); directories are made as needed.
    void addFile(const std::string& path, const std::string& content);

private:
    TempDir m_dir;
    bool m_ok = false;
    int m_port = 0;
    pid_t m_pid = -1;
    int m_stdin = -1; // kept open: the server must not see the end of its input
};

} // namespace vltest
