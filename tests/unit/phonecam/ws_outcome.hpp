#pragma once
// WebSocket parser results as short texts ("text Hello", "binary 3 bytes", "error tooLarge"),
// so that tables of cases can spell out what a stream should give.

#include <string>
#include <vector>

#include "core/phonecam/web_socket_parser.hpp"

namespace sonorvale::testing {

std::string describe(const WSMessage& message);
std::string describe(WebSocketParser::ParseError error);

// Feeds the blocks in order and describes every message, ending with "error ..." at the
// first failure; stops feeding after a close, as a connection would.
std::vector<std::string> feedAll(WebSocketParser& parser, const std::vector<Bytes>& blocks);

// The same stream delivered one byte per call.
std::vector<std::string> feedBytewise(WebSocketParser& parser, ByteView stream);

}  // namespace sonorvale::testing
