#pragma once
// Constants of the session protocol that the teacher and the student must agree on: the
// discovery marker, the session payload limit and the heartbeat timing.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace sonorvale::SonorvaleProtocol {

// The `Magic` value of every discovery datagram.
inline constexpr std::string_view discoveryMagic = "Sonorvale-LAN-V1";

// Largest packet payload accepted once the handshake has succeeded (16 MiB).
inline constexpr std::int64_t maxPayload = 16'777'216;

// Silence after which the student gives the teacher up.
inline constexpr std::chrono::seconds studentReadTimeout{20};

// Interval at which the teacher sends `ping` packets.
inline constexpr std::chrono::seconds teacherPingInterval{3};

}  // namespace sonorvale::SonorvaleProtocol
