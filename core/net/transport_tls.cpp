/*
 * Builds the TLS contexts and socket options for both ends of a TCP connection, and keeps the
 * serving end's identity on disk. loadOrCreateIdentity reads the stored archive or has the openssl
 * program make one, and its result is what serverParameters loads into a listening context. On the
 * connecting end, clientParameters installs a verification callback that reports the peer's
 * fingerprint, and asyncConnect brings up the TCP connection that TLS then runs over. Fingerprints
 * on both ends come from derSha256Hex, so they can be compared as text.
 */
#include "core/net/transport_tls.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/support/child_process.hpp"
#include "core/support/crypto.hpp"
#include "core/support/files.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale::TransportTls {

namespace {

constexpr std::chrono::milliseconds clientConnectTimeout{5'000};
// An identity is renewed this long before its certificate expires.
constexpr std::int64_t renewalMarginSeconds = 7 * 24 * 60 * 60;
// The child's variable that carries the passphrase to "-passout env:…".
constexpr const char* exportPassphraseVariable = "SONORVALE_TLS_EXPORT_PASSPHRASE";
constexpr const char* certificateName = "Sonorvale Transport TLS";
// Counted in user-perceived characters, not bytes, and applied to openssl's error output before it
// goes into a message.
constexpr std::size_t keptErrorCharacters = 200;

using KeepIdle = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;

// The client's TLS context together with the callback its verification hands the
// fingerprint to; OpenSSL keeps only a plain pointer to this.
struct ClientTls {
    asio::ssl::context context{asio::ssl::context::tls_client};
    PeerCertCallback onPeerCertSha256;
};

// With a null output pointer the encoder allocates the buffer itself, which is why it has to go
// back through OPENSSL_free. No certificate, or one that cannot be encoded, gives nothing.
std::optional<std::string> derSha256Hex(X509* certificate) {
    if (!certificate) return std::nullopt;
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    if (length <= 0) return std::nullopt;
    std::string hex = Crypto::sha256Hex(ByteView(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return hex;
}

// Replaces the chain verification: no trust, name or date checks; the leaf's fingerprint is
// handed over once per handshake and the peer accepted. OpenSSL refuses an empty chain
// before calling this, so a peer without a certificate fails the handshake.
int acceptAnyLeaf(X509_STORE_CTX* store, void* argument) {
    auto* tls = static_cast<ClientTls*>(argument);
    auto fingerprint = derSha256Hex(X509_STORE_CTX_get0_cert(store));
    if (!fingerprint) return 0;
    try {
        // Returning 0 fails the handshake, so a callback that throws turns the peer away; one that
        // returns normally lets it through.
        if (tls->onPeerCertSha256) tls->onPeerCertSha256(*fingerprint);
    } catch (...) {
        return 0;  // an exception must not cross OpenSSL's C frames
    }
    return 1;
}

// True already during the last seven days of validity, not just after the end: with 6 days left,
// 518,400 s is below the margin of 604,800 s and the identity gets replaced.
bool isExpired(const TransportIdentity& identity) {
    auto remaining = identity.secondsUntilExpiry();
    return remaining && *remaining < renewalMarginSeconds;
}

// The first `count` user-perceived characters of `bytes`, read as UTF-8 with every invalid
// sequence replaced by U+FFFD.
std::string firstCharacters(const std::string& bytes, std::size_t count) {
    // ICU boundaries are offsets in UTF-16 units. For "e", a combining acute accent and "x" they
    // are 0, 2 and 3, so a count of 1 ends at 2 and keeps the accent with its letter.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string result;
    if (U_FAILURE(status)) {
        // Without a break iterator the limit counts UTF-16 units instead, which can split a
        // character but still bounds the length.
        text.tempSubString(0, static_cast<int32_t>(count)).toUTF8String(result);
        return result;
    }
    characters->setText(text);
    int32_t end = characters->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    text.tempSubString(0, end).toUTF8String(result);
    return result;
}

// Fails both when the program cannot be run and when it exits with a nonzero status; in the second
// case the message carries the start of its error output.
Expected<void> runOpenSSL(const IdentitySettings& settings,
                          const std::vector<std::string>& arguments,
                          const ChildProcess::Variables& environment = {}) {
    auto outcome = ChildProcess::run(settings.openssl, arguments, environment);
    if (!outcome) return userError(outcome.error());
    if (outcome->exitStatus != 0) {
        return userError("生成传输层 TLS 证书失败：" +
                         firstCharacters(outcome->standardError, keptErrorCharacters));
    }
    return {};
}

// A fresh private folder for the unencrypted key, removed with its contents on every exit.
class ScratchDirectory {
  public:
    static Expected<std::unique_ptr<ScratchDirectory>> create() {
        auto path = UserDirs::temporary() / ("sonorvale-tls-" + Crypto::randomUuid());
        // mkdir fails if the path already exists, so a directory that somebody else prepared is
        // never adopted, and mode 0700 holds from the moment of creation.
        if (::mkdir(path.c_str(), 0700) != 0) {
            return userError(path.string() + ": " + std::system_category().message(errno));
        }
        return std::unique_ptr<ScratchDirectory>(new ScratchDirectory(std::move(path)));
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

  private:
    explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Creates the file empty with mode 0600 or tightens an existing one, whose mode the open call
// alone would leave as it was. Without O_TRUNC the old contents stay, and O_NOFOLLOW refuses a
// symbolic link as the last path component. Failure to open is ignored here.
void restrictToOwner(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

Expected<LoadedIdentity> withFingerprint(TransportIdentity identity) {
    auto fingerprint = certSha256Hex(identity);
    if (!fingerprint) return std::unexpected(fingerprint.error());
    return LoadedIdentity{std::move(identity), std::move(*fingerprint)};
}

// A missing file, a wrong passphrase and a damaged archive all give nothing, which the caller
// answers by making a new identity on its first read.
std::optional<TransportIdentity> readIdentity(const std::filesystem::path& file,
                                              const std::string& passphrase) {
    auto contents = Files::readAll(file);
    if (!contents) return std::nullopt;
    return TransportIdentity::importP12(asBytes(*contents), passphrase);
}

}  // namespace

Parameters clientParameters(PeerCertCallback onPeerCertSha256) {
    auto tls = std::make_shared<ClientTls>();
    tls->onPeerCertSha256 = std::move(onPeerCertSha256);
    SSL_CTX* context = tls->context.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // In this mode a client ends the handshake when the callback returns 0; with SSL_VERIFY_NONE
    // it would carry on regardless.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, acceptAnyLeaf, tls.get());
    // The aliasing pointer points at the context but owns the whole ClientTls. Whoever holds the
    // context thereby keeps the callback alive, to which OpenSSL has only the raw pointer set
    // above.
    return Parameters{
        .tls = std::shared_ptr<asio::ssl::context>(tls, &tls->context),
        .tcp = TcpOptions{.noDelay = true,
                          .connectTimeout = clientConnectTimeout,
                          .keepAliveIdle = std::chrono::seconds(10),
                          .reuseLocalAddress = false},
    };
}

Expected<Parameters> serverParameters(const TransportIdentity& identity) {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* context = tls->native_handle();
    // The chain of && stops at the first failure, so OpenSSL is not handed a null certificate or
    // key. The last call confirms that the two belong together.
    bool usable = identity.certificate() && identity.privateKey() &&
                  SSL_CTX_use_certificate(context, identity.certificate()) == 1 &&
                  SSL_CTX_use_PrivateKey(context, identity.privateKey()) == 1 &&
                  SSL_CTX_check_private_key(context) == 1;
    if (usable && identity.chain()) {
        for (int index = 0; index < sk_X509_num(identity.chain()); ++index) {
            // add1 takes its own reference to each certificate, so the identity keeps its chain
            // and can be used for further contexts.
            usable = usable &&
                     SSL_CTX_add1_chain_cert(context, sk_X509_value(identity.chain(), index)) == 1;
        }
    }
    if (!usable || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        return userError("无法初始化传输层 TLS 身份。");
    }
    return Parameters{
        .tls = std::move(tls),
        .tcp = TcpOptions{.noDelay = true,
                          .connectTimeout = std::nullopt,
                          .keepAliveIdle = std::chrono::seconds(10),
                          .reuseLocalAddress = true},
    };
}

// An absent or unencodable certificate gives an empty string here, whereas the overload for an
// identity reports an error.
std::string certSha256Hex(X509* certificate) {
    return derSha256Hex(certificate).value_or("");
}

Expected<std::string> certSha256Hex(const TransportIdentity& identity) {
    auto fingerprint = derSha256Hex(identity.certificate());
    if (!fingerprint) return userError("无法读取传输层 TLS 证书。");
    return *fingerprint;
}

void applyConnectedOptions(asio::ip::tcp::socket& socket, const TcpOptions& options) {
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(options.noDelay), ignored);
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    socket.set_option(KeepIdle(static_cast<int>(options.keepAliveIdle.count())), ignored);
}

// One timer covers the whole list of endpoints, not each attempt: with a 5 s limit, two
// unresponsive addresses share those 5 s. Both handlers hold the Attempt, so it lives until the
// later one has finished.
void asyncConnect(asio::ip::tcp::socket& socket,
                  const asio::ip::tcp::resolver::results_type& endpoints, const TcpOptions& options,
                  std::function<void(std::error_code)> done) {
    struct Attempt {
        explicit Attempt(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
        bool timedOut = false;
    };
    auto attempt = std::make_shared<Attempt>(socket.get_executor());
    if (options.connectTimeout) {
        attempt->timer.expires_after(*options.connectTimeout);
        attempt->timer.async_wait([attempt, &socket](std::error_code error) {
            // An error here means the timer was cancelled because the connect finished first.
            if (error) return;
            attempt->timedOut = true;
            std::error_code ignored;
            // Closing the socket ends the pending connect with an error; the flag set before it
            // lets that handler report timed_out instead.
            socket.close(ignored);
        });
    }
    asio::async_connect(socket, endpoints,
                        [attempt, &socket, options, done = std::move(done)](
                            std::error_code error, const asio::ip::tcp::endpoint&) {
                            attempt->timer.cancel();
                            if (attempt->timedOut) {
                                error = asio::error::timed_out;
                            } else if (!error) {
                                applyConnectedOptions(socket, options);
                            }
                            done(error);
                        });
}

std::string transportPassphrase() {
    // getenv needs zero-terminated text, which a string_view does not promise, hence the temporary
    // string.
    const char* configured = std::getenv(std::string(passphraseVariable).c_str());
    return configured && *configured ? std::string(configured) : std::string(defaultPassphrase);
}

std::filesystem::path defaultIdentityDirectory() {
    return UserDirs::sonorvaleFolder();
}

// Runs in a fixed order: try the stored archive, create the folder, make key and certificate in a
// scratch directory, export them into the archive, read it back. The scratch directory goes away
// on every return after its creation, and the unencrypted key with it.
Expected<LoadedIdentity> loadOrCreateIdentity(std::optional<std::filesystem::path> directory,
                                              const IdentitySettings& settings) {
    auto folder = directory.value_or(defaultIdentityDirectory());
    auto file = folder / identityFileName;
    if (auto stored = readIdentity(file, settings.passphrase); stored && !isExpired(*stored)) {
        return withFingerprint(std::move(*stored));
    }

    if (auto created = Files::createDirectories(folder); !created) {
        return userError(created.error());
    }
    auto scratch = ScratchDirectory::create();
    if (!scratch) return std::unexpected(scratch.error());
    auto key = **scratch / "key.pem";
    auto certificate = **scratch / "cert.pem";

    // "-nodes" leaves the key unencrypted, so it is written to the scratch directory and not
    // beside the archive.
    auto made =
        runOpenSSL(settings, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                              key.string(), "-out", certificate.string(), "-days", "365", "-sha256",
                              "-subj", "/CN=Sonorvale Transport TLS/O=Tolma Sonorvale", "-addext",
                              "extendedKeyUsage=serverAuth"});
    if (!made) return std::unexpected(made.error());
    // openssl rewrites an existing file in place, so the archive is never readable by others,
    // not even before the mode below is set.
    restrictToOwner(file);
    // The passphrase travels in the child's environment, as arguments show up in process listings.
    // An export that breaks off can leave an empty or partial archive; the next call fails to
    // parse it and starts over.
    auto exported =
        runOpenSSL(settings,
                   {"pkcs12", "-export", "-inkey", key.string(), "-in", certificate.string(),
                    "-out", file.string(), "-passout",
                    std::string("env:") + exportPassphraseVariable, "-name", certificateName},
                   {{exportPassphraseVariable, settings.passphrase}});
    if (!exported) return std::unexpected(exported.error());

    std::error_code ignored;
    // Sets the mode once more, because restrictToOwner gives up silently and openssl may then have
    // created the file itself.
    std::filesystem::permissions(file, std::filesystem::perms(0600),
                                 std::filesystem::perm_options::replace, ignored);

    // Reading the file back proves that it opens with this passphrase, and the caller gets exactly
    // what later calls will load.
    auto fresh = readIdentity(file, settings.passphrase);
    if (!fresh) return userError("传输层 TLS 证书生成后无法读取。");
    return withFingerprint(std::move(*fresh));
}

}  // namespace sonorvale::TransportTls
