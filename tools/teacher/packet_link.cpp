/*
 * Drives one TLS connection through handshake, reading, writing and close as chained asynchronous
 * operations, each holding a shared pointer to the link. Received bytes go through the packet
 * reader to the handlers; outgoing bytes pass through one queue, with the refill asked only when
 * that queue is empty. Each ending leads to finish(), which acts once. The link must already be
 * owned by a shared_ptr when start() is called.
 */
#include "tools/teacher/packet_link.hpp"

#include <asio/write.hpp>
#include <chrono>

namespace sonorvale {

namespace {

// How long the TLS close may wait for the student before the socket is simply closed.
constexpr std::chrono::milliseconds closeGrace{1000};

// An IPv4 student on an IPv6 socket shows up as ::ffff:a.b.c.d and is reported as plain a.b.c.d. A
// socket that has already lost its peer gives "?" instead of throwing.
std::string hostOf(const asio::ip::tcp::socket& socket) {
    std::error_code error;
    auto endpoint = socket.remote_endpoint(error);
    if (error) return "?";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

}  // namespace

PacketLink::PacketLink(asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> tls)
    : stream_(std::move(socket), *tls),
      tls_(std::move(tls)),
      closeTimer_(stream_.get_executor()),
      remoteHost_(hostOf(stream_.next_layer())),
      receiveBuffer_(receiveBlock) {}

void PacketLink::start(Handlers handlers) {
    handlers_ = std::move(handlers);
    stream_.async_handshake(asio::ssl::stream_base::server,
                            [self = shared_from_this()](std::error_code error) {
                                if (self->closed_) return;
                                if (error) {
                                    self->finish("TLS handshake failed: " + error.message());
                                    return;
                                }
                                // Set before onReady so that packets sent from inside the handler
                                // start going out at once. Packets queued during the handshake
                                // wait for the writeNext() below.
                                self->ready_ = true;
                                if (self->handlers_.onReady) self->handlers_.onReady();
                                self->readNext();
                                self->writeNext();
                            });
}

void PacketLink::send(const Packet& packet) {
    // Once a close has been asked for, new packets are silently dropped, so the queue can only
    // shrink from then on.
    if (closed_ || closing_ || closeWhenDrained_) return;
    outgoing_.push_back(packet.encoded());
    writeNext();
}

void PacketLink::setRefill(Refill refill) {
    refill_ = std::move(refill);
    writeNext();
}

void PacketLink::closeAfterSending(const std::string& reason) {
    if (closed_ || closing_) return;
    // Without TLS neither the queue nor a close notification can be sent, so the link ends here
    // and queued packets are discarded.
    if (!ready_) {
        finish(reason);
        return;
    }
    closeWhenDrained_ = reason;
    // If a write is in flight this returns at once; that write's completion calls writeNext()
    // again and finds the reason set.
    writeNext();
}

void PacketLink::close(const std::string& reason) {
    finish(reason);
}

void PacketLink::readNext() {
    stream_.async_read_some(asio::buffer(receiveBuffer_),
                            [self = shared_from_this()](std::error_code error, std::size_t size) {
                                if (self->closed_) return;
                                // Data is handled before the error is looked at, so packets that
                                // arrive with the end of the stream still reach the handler.
                                if (size > 0) {
                                    self->reader_.feed(ByteView(self->receiveBuffer_.data(), size));
                                    for (;;) {
                                        // A failed result means the stream cannot be parsed and
                                        // ends the link; an empty one means the next packet is
                                        // still incomplete.
                                        auto next = self->reader_.next();
                                        if (!next) {
                                            self->finish(next.error().description());
                                            return;
                                        }
                                        if (!*next) break;
                                        if (self->handlers_.onPacket)
                                            self->handlers_.onPacket(**next);
                                        // The handler may have closed the link, and the remaining
                                        // packets must then not be delivered.
                                        if (self->closed_) return;
                                    }
                                }
                                if (self->closing_) {
                                    // The student answered our close; the reason is ours.
                                    if (error) self->finish(*self->closeWhenDrained_);
                                    return;
                                }
                                if (error == asio::error::eof) {
                                    self->finish("the student closed the connection");
                                } else if (error) {
                                    self->finish(error.message());
                                } else {
                                    self->readNext();
                                }
                            });
}

void PacketLink::writeNext() {
    // Only one async_write may run on the stream at a time. Callers may therefore call this
    // freely: it does nothing while a write is pending, and the completion picks up whatever was
    // queued meanwhile.
    if (!ready_ || writing_ || closed_ || closing_) return;
    if (outgoing_.empty() && refill_ && !closeWhenDrained_) {
        if (auto more = refill_()) outgoing_.push_back(std::move(*more));
        // The refill is outside code and may have closed the link while it ran.
        if (closed_ || closing_) return;
    }
    if (outgoing_.empty()) {
        if (closeWhenDrained_) shutdownTls();
        return;
    }
    writing_ = true;
    // The buffer points into the front element, so that element is popped only after the write
    // completes. Appending to a deque leaves references to existing elements valid.
    asio::async_write(stream_, asio::buffer(outgoing_.front()),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                          self->writing_ = false;
                          if (self->closed_) return;
                          if (error) {
                              self->finish(error.message());
                              return;
                          }
                          self->outgoing_.pop_front();
                          self->writeNext();
                      });
}

void PacketLink::shutdownTls() {
    closing_ = true;
    std::string reason = *closeWhenDrained_;
    // The timer and the TLS shutdown race to call finish(). Whichever comes second finds the link
    // closed or its timer cancelled and changes nothing.
    closeTimer_.expires_after(closeGrace);
    closeTimer_.async_wait([self = shared_from_this(), reason](std::error_code error) {
        if (!error) self->finish(reason);
    });
    stream_.async_shutdown(
        [self = shared_from_this(), reason](std::error_code) { self->finish(reason); });
}

void PacketLink::finish(const std::string& reason) {
    if (closed_) return;
    // Set first, so that a nested call or a late completion returns early.
    closed_ = true;
    closeTimer_.cancel();
    std::error_code ignored;
    stream_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.next_layer().close(ignored);
    outgoing_.clear();
    refill_ = nullptr;
    // The callback is moved out and the other handlers dropped before it runs, so nothing can be
    // called after it and whatever the handlers captured is released.
    auto onClosed = std::move(handlers_.onClosed);
    handlers_ = {};
    if (onClosed) onClosed(reason);
}

}  // namespace sonorvale
