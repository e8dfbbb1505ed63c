/*
 * Carries the TLS connection to the teacher: resolve, connect, handshake, then reads and queued
 * writes. Every asynchronous step holds a shared_ptr to the transport, which must therefore be
 * owned by one before start(), and first checks cancelled_, so nothing is reported after cancel().
 * Failing to resolve or connect is reported as unreachable, a failed handshake as failed. The
 * state has no lock, so calls and handlers must not run at the same time.
 */
#include "student/connection/connection_transport.hpp"

#include <asio/ssl/error.hpp>
#include <asio/write.hpp>
#include <string>

#include "core/net/network_tools.hpp"
#include "core/support/log.hpp"
#include "core/support/system_error_texts.hpp"

namespace sonorvale {

namespace {

// A teacher that quits closes TCP without TLS's closing message; that is an ordinary end.
bool isEndOfStream(const std::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

// The student reads the Chinese text; the journal keeps the system's own words.
std::string described(const std::error_code& error, std::string_view during) {
    Log::info(Log::Area::connection, std::string(during) + " failed: " + error.message() + " (" +
                                         error.category().name() + " " +
                                         std::to_string(error.value()) + ")");
    return SystemErrorTexts::forErrorCode(error);
}

}  // namespace

// parameters_ has to be built before stream_, which is constructed from its TLS context.
ConnectionTransport::ConnectionTransport(asio::io_context& context,
                                         TransportTls::Parameters parameters)
    : parameters_(std::move(parameters)),
      resolver_(context),
      stream_(context, *parameters_.tls),
      receiveBuffer_(maxReceiveBytes) {}

void ConnectionTransport::start(const std::string& host, std::uint16_t port, StateHandler onState) {
    onState_ = std::move(onState);
    resolver_.async_resolve(
        host, std::to_string(port),
        [self = shared_from_this()](std::error_code error,
                                    const asio::ip::tcp::resolver::results_type& endpoints) {
            if (self->cancelled_) return;
            if (error) {
                self->onState_(State::unreachable, described(error, "resolving the teacher"));
                return;
            }
            self->connect(endpoints);
        });
}

void ConnectionTransport::connect(const asio::ip::tcp::resolver::results_type& endpoints) {
    // Works on the TCP socket beneath the TLS stream; the handshake then runs over that
    // connection.
    TransportTls::asyncConnect(
        stream_.next_layer(), endpoints, parameters_.tcp,
        [self = shared_from_this()](std::error_code error) {
            if (self->cancelled_) return;
            if (error) {
                self->onState_(State::unreachable, described(error, "connecting to the teacher"));
                return;
            }
            self->handshake();
        });
}

void ConnectionTransport::handshake() {
    stream_.async_handshake(
        asio::ssl::stream_base::client, [self = shared_from_this()](std::error_code error) {
            if (self->cancelled_) return;
            if (error) {
                self->onState_(State::failed, described(error, "TLS handshake"));
                return;
            }
            // Set before the handler is called, so that isLocalPeer() already answers from inside
            // it.
            self->ready_ = true;
            self->onState_(State::ready, {});
        });
}

// Makes one read and calls `done` once, or not at all after cancel(). The view points into the
// shared receive buffer, so its bytes must be used or copied before the next receive(), and two
// reads must not overlap. The end of the stream comes as a flag without an error text.
void ConnectionTransport::receive(ReceiveHandler done) {
    stream_.async_read_some(asio::buffer(receiveBuffer_),
                            [self = shared_from_this(), done = std::move(done)](
                                std::error_code error, std::size_t length) {
                                if (self->cancelled_) return;
                                ByteView data(self->receiveBuffer_.data(), length);
                                if (isEndOfStream(error)) {
                                    done(data, true, std::nullopt);
                                } else if (error) {
                                    done(data, false, described(error, "receiving"));
                                } else {
                                    done(data, false, std::nullopt);
                                }
                            });
}

// After cancel() the bytes are dropped and `done` is not called. Otherwise the queue owns them,
// which keeps the buffer alive until its write completes.
void ConnectionTransport::send(Bytes bytes, SendHandler done) {
    if (cancelled_) return;
    outgoing_.push_back({std::move(bytes), std::move(done)});
    // Only one async_write may run on the stream at a time; a send during a write just joins the
    // queue.
    if (!writing_) writeNext();
}

void ConnectionTransport::writeNext() {
    if (outgoing_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    asio::async_write(
        stream_, asio::buffer(outgoing_.front().bytes),
        [self = shared_from_this()](std::error_code error, std::size_t) {
            if (self->cancelled_) return;
            // The handler is moved out because pop_front() destroys its entry. writing_ is still
            // true while it runs, so a send() from inside it only queues, and writeNext() below
            // picks that up.
            auto done = std::move(self->outgoing_.front().done);
            self->outgoing_.pop_front();
            if (done) done(error ? std::optional(described(error, "sending")) : std::nullopt);
            // The handler may itself have called cancel().
            if (self->cancelled_) return;
            self->writeNext();
        });
}

void ConnectionTransport::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    onState_ = nullptr;
    resolver_.cancel();
    std::error_code ignored;
    // Closing the socket makes pending operations complete with an error; their handlers then see
    // cancelled_ and return. No TLS closing message is sent.
    stream_.next_layer().close(ignored);
}

bool ConnectionTransport::isLocalPeer() const {
    // False until the handshake is done, even when TCP is already connected.
    return ready_ && NetworkTools::isLocalPeer(stream_.next_layer());
}

}  // namespace sonorvale
