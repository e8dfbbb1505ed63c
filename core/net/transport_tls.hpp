#pragma once
// TLS over TCP between a student and a teacher: the parameters of either side, certificate
// fingerprints, and the serving side's self-signed identity kept in a PKCS #12 file.

#include <openssl/types.h>

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/net/transport_identity.hpp"
#include "core/support/bytes.hpp"
#include "core/support/user_error.hpp"

namespace sonorvale::TransportTls {

// Socket options of one side, applied once its TCP connection stands (or, for reuse, to a
// listener before it binds).
struct TcpOptions {
    bool noDelay = true;
    std::optional<std::chrono::milliseconds> connectTimeout;
    // Probes start after this much silence, so a vanished peer is noticed within about half a
    // minute instead of the system's two hours.
    std::chrono::seconds keepAliveIdle{10};
    bool reuseLocalAddress = false;
};

// What a TLS-over-TCP connection or listener of one side is built from. The TLS context is
// shared by every stream made from it.
struct Parameters {
    std::shared_ptr<asio::ssl::context> tls;
    TcpOptions tcp;
};

// Receives the fingerprint of the certificate the peer presents, during the handshake and on
// the thread that drives it.
using PeerCertCallback = std::function<void(const std::string& certSha256)>;

// An outgoing connection: TLS 1.2 or later; any peer certificate is accepted without trust,
// name or date checks (the session handshake binds its fingerprint instead), a peer that
// presents none is refused; no-delay, 5 s to connect, keep-alive after 10 s idle.
Parameters clientParameters(PeerCertCallback onPeerCertSha256);

// A listener presenting `identity`: TLS 1.2 or later, no-delay, keep-alive after 10 s idle,
// local address reuse. Fails with "无法初始化传输层 TLS 身份。".
Expected<Parameters> serverParameters(const TransportIdentity& identity);

// SHA-256 of the certificate's DER encoding as 64 lowercase hexadecimal digits.
std::string certSha256Hex(X509* certificate);
// Fails with "无法读取传输层 TLS 证书。" when the identity has no readable certificate.
Expected<std::string> certSha256Hex(const TransportIdentity& identity);

// Applies no-delay and keep-alive to a connected socket; failures of single options are
// ignored, as a connection works without them.
void applyConnectedOptions(asio::ip::tcp::socket& socket, const TcpOptions& options);

// Connects `socket` to the first reachable endpoint, giving up with asio::error::timed_out
// after `options.connectTimeout`, then applies the connected options. `socket` must outlive
// the operation; `done` runs on the socket's executor.
void asyncConnect(asio::ip::tcp::socket& socket,
                  const asio::ip::tcp::resolver::results_type& endpoints, const TcpOptions& options,
                  std::function<void(std::error_code)> done);

// The serving side's identity file and how it is made.
inline constexpr std::string_view identityFileName = "transport-identity.p12";
inline constexpr std::string_view passphraseVariable = "SONORVALE_TRANSPORT_PASSPHRASE";
inline constexpr std::string_view defaultPassphrase = "wickerbox-ferryline";

// The transport passphrase setting: $SONORVALE_TRANSPORT_PASSPHRASE when set and not empty,
// else the suite's default, which every teacher of a room must share to read its file.
std::string transportPassphrase();

// "Sonorvale" in the per-user application-support folder, beside the teacher key.
std::filesystem::path defaultIdentityDirectory();

struct IdentitySettings {
    std::string passphrase = transportPassphrase();
    std::filesystem::path openssl = "/usr/bin/openssl";
};

struct LoadedIdentity {
    TransportIdentity identity;
    std::string certSha256;
};

// Returns the identity stored in `directory` (default: defaultIdentityDirectory()), or makes,
// stores (mode 0600) and returns a new self-signed one when the file is missing, unreadable
// or expires within 7 days. Blocks while openssl runs.
Expected<LoadedIdentity> loadOrCreateIdentity(std::optional<std::filesystem::path> directory,
                                              const IdentitySettings& settings = {});

}  // namespace sonorvale::TransportTls
