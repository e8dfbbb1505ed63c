// Feeds arbitrary bytes to a PacketReader in arbitrary pieces, under either limit and with
// skipping on or off, and checks that what comes out respects the limit.
#include <cstdint>
#include <cstdlib>

#include "core/protocol/packet_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    if (size < 2) return 0;
    const std::uint8_t settings = data[0];
    const std::size_t pieceSize = 1 + data[1] % 64;
    PacketReader reader((settings & 1) ? PacketReader::handshakeMaxPayload
                                       : ProtocolInfo::maxPayload);
    reader.setSkipUnknownTypes(settings & 2);
    ByteView stream(data + 2, size - 2);
    std::size_t delivered = 0;
    while (!stream.empty()) {
        const std::size_t take = std::min(pieceSize, stream.size());
        reader.feed(stream.first(take));
        stream = stream.subspan(take);
        while (true) {
            auto packet = reader.next();
            if (!packet) return 0;  // a framing error ends the connection
            if (!*packet) break;
            if (static_cast<std::int64_t>((*packet)->payload.size()) > reader.maxPayload()) {
                std::abort();
            }
            delivered += 5 + (*packet)->payload.size();
        }
    }
    if (delivered + reader.bufferedBytes() > size - 2) std::abort();
    return 0;
}
