/*
 * Tests both halves of the TLS transport with real connections on 127.0.0.1. The client half
 * connects to openssl s_server processes and to OwnServer, which runs the server half and is also
 * visited by openssl s_client. Certificates are made for each test by the openssl command line,
 * and their expected fingerprints come from sha256sum, independent of the code under test.
 * Asynchronous steps are driven by an io_context for a limited time, with would_block stored
 * beforehand to mark a step that did not finish.
 */
#include "core/net/transport_tls.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <thread>

#include "core/net/network_tools.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using testing::BackgroundProcess;
using testing::runCommand;
using testing::TempDir;

// A failing command marks the test as failed but does not stop it; the output is still returned,
// including its final newline.
std::string run(const std::string& command) {
    auto result = runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return result.output;
}

// A certificate and key made by the openssl command line, with its DER fingerprint as
// sha256sum computes it.
struct CliCertificate {
    std::string cert;
    std::string key;
    std::string sha256;
};

CliCertificate makeCertificate(const TempDir& dir, const std::string& name,
                               const std::string& subject, bool expired = false) {
    CliCertificate made{(dir / (name + ".pem")).string(), (dir / (name + ".key")).string(), ""};
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + made.key +
        " -out " + made.cert + " -days 30 -subj '" + subject + "'");
    if (expired) {
        // Re-signed with a not-after time one day before its not-before time, that is now.
        run("openssl x509 -in " + made.cert + " -signkey " + made.key + " -days -1 -out " +
            made.cert + ".expired && mv " + made.cert + ".expired " + made.cert);
        // -checkend 0 exits with a non-zero status when the certificate has already expired, which
        // confirms that the re-signing had its effect.
        EXPECT_NE(runCommand("openssl x509 -in " + made.cert + " -noout -checkend 0").exitCode, 0);
    }
    // Computed after the possible re-signing, because new dates and a new signature change the DER
    // bytes and so the fingerprint.
    made.sha256 =
        run("openssl x509 -in " + made.cert + " -outform DER | sha256sum | cut -d' ' -f1");
    // Drops the trailing newline. For output without any other character, npos + 1 wraps to 0 and
    // the whole string is erased.
    made.sha256.erase(made.sha256.find_last_not_of('\n') + 1);
    return made;
}

struct HandshakeOutcome {
    std::error_code error;
    std::vector<std::string> fingerprints;  // as reported to the callback
};

// Connects with the client parameters and performs the TLS handshake, nothing more.
HandshakeOutcome clientHandshake(std::uint16_t port) {
    HandshakeOutcome outcome;
    auto parameters = TransportTls::clientParameters(
        [&](const std::string& sha256) { outcome.fingerprints.push_back(sha256); });
    asio::io_context context;
    asio::ssl::stream<asio::ip::tcp::socket> stream(context, *parameters.tls);
    asio::ip::tcp::resolver resolver(context);
    auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
    // A default error_code means success, so without this a handshake still pending when time runs
    // out would look like a good one.
    outcome.error = asio::error::would_block;
    TransportTls::asyncConnect(
        stream.next_layer(), endpoints, parameters.tcp, [&](std::error_code error) {
            // A failed connection is stored as it is and no handshake follows, so the list of
            // fingerprints stays empty.
            if (error) {
                outcome.error = error;
                return;
            }
            stream.async_handshake(asio::ssl::stream_base::client,
                                   [&](std::error_code shaken) { outcome.error = shaken; });
        });
    // Returns as soon as no work is left; the ten seconds are only the ceiling. The handlers refer
    // to locals of this function, so they must run here, before it returns.
    context.run_for(std::chrono::seconds(10));
    return outcome;
}

// `openssl s_server` on 127.0.0.1:`port` with the certificate (none when empty).
std::unique_ptr<BackgroundProcess> opensslServer(const CliCertificate& certificate,
                                                 std::uint16_t port,
                                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> command{"s_server", "-quiet", "-accept",
                                     "127.0.0.1:" + std::to_string(port)};
    // Without a certificate the -cert and -key options are left out altogether, and the caller has
    // to pass -nocert among the extra arguments.
    if (!certificate.cert.empty()) {
        command.insert(command.end(), {"-cert", certificate.cert, "-key", certificate.key});
    }
    command.insert(command.end(), extra.begin(), extra.end());
    return std::make_unique<BackgroundProcess>("/usr/bin/openssl", command);
}

class TransportTlsWithOpenssl : public ::testing::Test {
  protected:
    TempDir dir;
    std::uint16_t port = static_cast<std::uint16_t>(testing::freePort());
};

TEST_F(TransportTlsWithOpenssl, AcceptsAnyServerCertificateAndReportsItsDerSha256Once) {
    struct Case {
        const char* name;
        const char* subject;
        bool expired;
    };
    for (Case c :
         {Case{"self-signed", "/CN=127.0.0.1", false}, Case{"expired", "/CN=127.0.0.1", true},
          Case{"wrong-name", "/CN=teacher.elsewhere.example", false}}) {
        SCOPED_TRACE(c.name);
        auto certificate = makeCertificate(dir, c.name, c.subject, c.expired);
        // A fresh port for each case keeps a new server from having to bind the one that the
        // previous server has just given up.
        std::uint16_t casePort = static_cast<std::uint16_t>(testing::freePort());
        auto server = opensslServer(certificate, casePort);
        ASSERT_TRUE(server->waitUntilListening(casePort)) << server->output();

        auto outcome = clientHandshake(casePort);
        EXPECT_FALSE(outcome.error) << outcome.error.message() << "\n" << server->output();
        // Comparing with a list of one element also fails when the callback runs twice. The
        // fingerprint is 32 bytes, written as 64 hex digits.
        EXPECT_EQ(outcome.fingerprints, std::vector<std::string>{certificate.sha256});
        EXPECT_EQ(certificate.sha256.size(), 64u);
    }
}

TEST_F(TransportTlsWithOpenssl, RefusesATls11OnlyServer) {
    auto certificate = makeCertificate(dir, "old", "/CN=old");
    // Security level 0 lets this OpenSSL speak TLS 1.1 at all, so the refusal is our minimum.
    auto server = opensslServer(certificate, port, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    ASSERT_TRUE(server->waitUntilListening(port)) << server->output();
    // The control connection shows that the server does complete a TLS 1.1 handshake with a
    // willing client; otherwise a server that is broken in some other way would pass for a
    // refusal. Input from /dev/null lets s_client end by itself.
    auto control = runCommand("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                              " -tls1_1 -cipher DEFAULT@SECLEVEL=0 </dev/null");
    ASSERT_NE(control.output.find("TLSv1.1"), std::string::npos)
        << "the server should speak TLS 1.1 to a client that allows it:\n"
        << control.output;

    auto outcome = clientHandshake(port);
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.fingerprints.empty());
}

TEST_F(TransportTlsWithOpenssl, RefusesAServerWithoutCertificate) {
    // The aNULL suites authenticate nobody, so a server can offer them without a certificate. TLS
    // 1.3 has no such suites, hence the limit to 1.2, and OpenSSL permits them only at security
    // level 0.
    auto server = opensslServer({}, port, {"-nocert", "-tls1_2", "-cipher", "aNULL:@SECLEVEL=0"});
    ASSERT_TRUE(server->waitUntilListening(port)) << server->output();
    auto outcome = clientHandshake(port);
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.fingerprints.empty());
}

TEST(TransportTlsConnect, ReportsRefusedAndTimedOutConnections) {
    std::uint16_t closedPort = static_cast<std::uint16_t>(testing::freePort());
    EXPECT_EQ(clientHandshake(closedPort).error, asio::error::connection_refused);

    // A listener with a full backlog drops further connection attempts unanswered.
    asio::io_context context;
    asio::ip::tcp::acceptor full(context, {asio::ip::make_address("127.0.0.1"), 0});
    // Even with a backlog of 0 the kernel still takes in a connection or so, so the loop below
    // first fills the queue and then expects an attempt to go unanswered.
    full.listen(0);
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> waiting;
    asio::ip::tcp::resolver resolver(context);
    auto endpoints = resolver.resolve("127.0.0.1", std::to_string(full.local_endpoint().port()));
    TransportTls::TcpOptions options{.connectTimeout = std::chrono::milliseconds(300)};
    std::error_code last;
    for (int attempt = 0; attempt < 4 && last != asio::error::timed_out; ++attempt) {
        // The connected sockets stay in the list so that they go on occupying the queue. Each is
        // allocated separately because a growing vector must not move a socket that is in use.
        waiting.push_back(std::make_unique<asio::ip::tcp::socket>(context));
        last = asio::error::would_block;
        TransportTls::asyncConnect(*waiting.back(), endpoints, options,
                                   [&](std::error_code error) { last = error; });
        // A context that has run out of work counts as stopped, and run_for would return at once
        // without this. The three seconds leave ample room for the 300 ms connect timeout.
        context.restart();
        context.run_for(std::chrono::seconds(3));
    }
    EXPECT_EQ(last, asio::error::timed_out);
}

int intOption(asio::ip::tcp::socket& socket, int level, int name) {
    // Stays -1 when getsockopt fails, a value that none of the expectations below accepts.
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(socket.native_handle(), level, name, &value, &length);
    return value;
}

// No accept call is needed: the kernel completes the TCP connection from the listening socket's
// queue, and the options can be read from the client's side alone.
TEST(TransportTlsConnect, ConnectedSocketsCarryTheClientTcpOptions) {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket socket(context);
    asio::ip::tcp::resolver resolver(context);
    auto endpoints =
        resolver.resolve("127.0.0.1", std::to_string(acceptor.local_endpoint().port()));
    std::error_code result = asio::error::would_block;
    // The fingerprint callback may be empty because this test stops before any TLS handshake.
    auto parameters = TransportTls::clientParameters({});
    TransportTls::asyncConnect(socket, endpoints, parameters.tcp,
                               [&](std::error_code error) { result = error; });
    context.run_for(std::chrono::seconds(5));
    ASSERT_FALSE(result) << result.message();
    EXPECT_EQ(intOption(socket, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(intOption(socket, SOL_SOCKET, SO_KEEPALIVE), 1);
    // Counted in seconds: the first keepalive probe goes out after the connection has been idle
    // for 10 seconds.
    EXPECT_EQ(intOption(socket, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_TRUE(NetworkTools::isLocalPeer(socket));
}

// The serving half with an identity made by loadOrCreateIdentity, accepting connections on
// a thread of its own until the test ends.
class OwnServer {
  public:
    explicit OwnServer(const TransportTls::Parameters& parameters)
        : parameters_(parameters), acceptor_(context_) {
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        // Has to be set between open and bind, since it affects binding; that is why the acceptor
        // is not built from the endpoint directly. Port 0 lets the system choose, and port() reads
        // the choice back.
        acceptor_.set_option(asio::socket_base::reuse_address(parameters.tcp.reuseLocalAddress));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        // The first accept must be pending before the thread starts, because run() returns at once
        // when the context has no work.
        acceptNext();
        thread_ = std::thread([this] { context_.run(); });
    }
    ~OwnServer() {
        // An accept is normally still pending, so run() would not end by itself. The thread must
        // be joined before the members that its handlers use are destroyed.
        context_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    int handshakes() const { return handshakes_; }

  private:
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
    void acceptNext() {
        auto stream = std::make_shared<Stream>(context_, *parameters_.tls);
        acceptor_.async_accept(stream->next_layer(), [this, stream](std::error_code error) {
            // An error ends the chain of accepts, as no further one is started.
            if (error) return;
            TransportTls::applyConnectedOptions(stream->next_layer(), parameters_.tcp);
            stream->async_handshake(asio::ssl::stream_base::server,
                                    [this, stream](std::error_code shaken) {
                                        // Kept whether or not the handshake succeeded: once the
                                        // handler is gone this is the last reference, and dropping
                                        // it would close the connection under the client.
                                        if (!shaken) ++handshakes_;
                                        open_.push_back(stream);
                                    });
            // Started without waiting for the handshake above, so a slow client does not hold up
            // the next one.
            acceptNext();
        });
    }

    TransportTls::Parameters parameters_;
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<Stream>> open_;
    // Written by the server's thread and read by the test's, hence atomic; the list of open
    // streams is touched by the handlers alone and needs no lock.
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

TEST(TransportTlsServer, OwnIdentityServesTheClientHalfAndOpensslClient) {
    TempDir dir;
    auto loaded = TransportTls::loadOrCreateIdentity(dir.path());
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto parameters = TransportTls::serverParameters(loaded->identity);
    ASSERT_TRUE(parameters) << parameters.error().message;
    OwnServer server(*parameters);

    auto outcome = clientHandshake(server.port());
    EXPECT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_EQ(outcome.fingerprints, std::vector<std::string>{loaded->certSha256});

    auto seen = run("openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) +
                    " </dev/null 2>/dev/null | openssl x509 -outform DER | sha256sum | cut -d' ' "
                    "-f1");
    // The newline is added because run() returns the output of cut unchanged.
    EXPECT_EQ(seen, loaded->certSha256 + "\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A client may consider the handshake finished before the server's handler has counted it, so
    // the count is polled for up to five seconds. The two expected are one from clientHandshake
    // and one from s_client.
    while (server.handshakes() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.handshakes(), 2);
}

}  // namespace
}  // namespace sonorvale
