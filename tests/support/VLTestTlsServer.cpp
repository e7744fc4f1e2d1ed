#include "VLTestTlsServer.h"

#include <filesystem>

#include "VLTestHttpServer.h"

namespace vltest {

std::vector<std::vector<std::string>> TlsTestServer::certificateCommands()
{
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"req", "-x509"};
    ca.insert(ca.end(), ec.begin(), ec.end());
    ca.insert(ca.end(), {"-subj", "/CN=VLCommon Test CA", "-days", "2", "-keyout", "ca.key", "-out", "ca.pem"});
    std::vector<std::string> leaf = {"req"};
    leaf.insert(leaf.end(), ec.begin(), ec.end());
    leaf.insert(leaf.end(), {"-subj", "/CN=localhost", "-keyout", "key.pem", "-out", "leaf.csr"});
    return {ca,
            leaf,
            {"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
             "-extfile", "leaf.ext", "-out", "cert.pem"},
            {"rehash", "cadir"}};
}

std::vector<std::string> TlsTestServer::serverArguments() const
{
    // -HTTP: each file is a whole answer, its length announced, so that no
    // client has to take the end of the connection for the end of the body.
    return {"s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(m_port),
            "-cert", "../cert.pem", "-key", "../key.pem", "-HTTP"};
}

TlsTestServer::TlsTestServer()
{
    writeFile(m_dir.file("leaf.ext"), "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");
    std::error_code err;
    std::filesystem::create_directories(std::filesystem::u8path(caDir()), err);
    std::filesystem::create_directories(std::filesystem::u8path(m_dir.file("www")), err);
    m_port = freeLoopbackPort();
    m_ok = start() && waitForListener(m_port, 20000);
}

TlsTestServer::~TlsTestServer()
{
    stop();
}

std::string TlsTestServer::url(const std::string& path) const
{
    return "https://localhost:" + std::to_string(m_port) + path;
}

void TlsTestServer::addFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path file =
        std::filesystem::u8path(m_dir.file("www")) / std::filesystem::u8path(path.substr(path.find_first_not_of('/')));
    std::error_code err;
    std::filesystem::create_directories(file.parent_path(), err);
    writeFile(file.u8string(), "HTTP/1.0 200 ok\r\nContent-Type: text/plain\r\nContent-Length: " +
                                   std::to_string(content.size()) + "\r\n\r\n" + content);
}

} // namespace vltest
