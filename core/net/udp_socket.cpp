/*
 * Sends and receives IPv4 datagrams on an asio context, with all mutable state in a State object
 * shared between the socket's owner and its pending receive. open binds the socket, startReceiving
 * installs the handler and begins a loop in which each completion delivers one datagram and then
 * asks for the next. close sets a flag under the mutex, and sends and new receives check it there
 * before touching the socket.
 */
#include "core/net/udp_socket.hpp"

#include <array>
#include <asio/ip/address_v4.hpp>
#include <mutex>

namespace sonorvale {

namespace {

// The system's error number in the standard system category, so callers can compare it
// with std::errc values.
std::unexpected<std::error_code> posixError(const std::error_code& error) {
    return std::unexpected(std::error_code(error.value(), std::system_category()));
}

}  // namespace

// Held by shared pointer because the pending receive writes into buffer and sender, and may
// complete after the UDPSocket is gone.
struct UDPSocket::State {
    explicit State(asio::io_context& context) : socket(context) {}

    asio::ip::udp::socket socket;
    std::array<std::uint8_t, receiveBufferSize> buffer{};
    asio::ip::udp::endpoint sender;
    Handler handler;
    // Guards the descriptor against a close from another thread racing a send or a delivery.
    std::mutex mutex;
    bool closed = false;
};

std::expected<std::unique_ptr<UDPSocket>, std::error_code> UDPSocket::open(
    asio::io_context& context, std::optional<std::uint16_t> bindPort, bool broadcast) {
    auto state = std::make_shared<State>(context);
    std::error_code error;
    state->socket.open(asio::ip::udp::v4(), error);
    if (error) return posixError(error);

    std::error_code ignored;
    // The reuse options only matter if set before bind.
    state->socket.set_option(asio::socket_base::reuse_address(true), ignored);
    state->socket.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true),
                             ignored);
    if (broadcast) state->socket.set_option(asio::socket_base::broadcast(true), ignored);

    // Port 0 lets the system choose a free port, which localPort then reports.
    state->socket.bind({asio::ip::address_v4::any(), bindPort.value_or(0)}, error);
    if (error) {
        state->socket.close(ignored);
        return posixError(error);
    }
    return std::unique_ptr<UDPSocket>(new UDPSocket(std::move(state)));
}

UDPSocket::UDPSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

UDPSocket::~UDPSocket() {
    close();
}

int UDPSocket::fd() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed ? -1 : state_->socket.native_handle();
}

// A closed socket has no local endpoint, so the result is then 0.
std::uint16_t UDPSocket::localPort() const {
    std::lock_guard lock(state_->mutex);
    std::error_code error;
    auto local = state_->socket.local_endpoint(error);
    return error ? 0 : local.port();
}

void UDPSocket::send(ByteView payload, const std::string& host, std::uint16_t port) {
    std::error_code error;
    // Accepts numeric IPv4 text only; a host name fails to parse and the datagram is dropped, as
    // it is when sending fails.
    auto address = asio::ip::make_address_v4(host, error);
    if (error) return;
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->socket.send_to(asio::buffer(payload.data(), payload.size()), {address, port}, 0, error);
}

void UDPSocket::startReceiving(Handler handler) {
    {
        std::lock_guard lock(state_->mutex);
        // The first handler stays for good; later calls do nothing, which keeps a single receive
        // pending on the shared buffer.
        if (state_->closed || state_->handler) return;
        state_->handler = std::move(handler);
    }
    // Called after the lock's scope ends, since receiveNext locks the same non-recursive mutex.
    receiveNext(state_);
}

void UDPSocket::receiveNext(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->mutex);
    if (state->closed) return;
    state->socket.async_receive_from(
        asio::buffer(state->buffer), state->sender,
        [state](std::error_code error, std::size_t received) {
            if (error == asio::error::operation_aborted) return;
            if (!error && received > 0) {
                std::string host;
                std::uint16_t port = 0;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->closed) return;
                    host = state->sender.address().to_string();
                    port = state->sender.port();
                }
                // Runs without the mutex, so the handler may itself call send or close. The view
                // is valid only during the call, as the next receive overwrites the buffer.
                state->handler(ByteView(state->buffer.data(), received), host, port);
            }
            // Reached after empty datagrams and errors other than an abort too, so one failed
            // receive does not end the loop.
            receiveNext(state);
        });
}

// Repeated calls are harmless, so the destructor can follow an explicit close. A receive still
// pending completes with operation_aborted, which ends the loop and releases its hold on the
// state.
void UDPSocket::close() {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    std::error_code ignored;
    state_->socket.close(ignored);
}

}  // namespace sonorvale
