#pragma once
// One framed message of the session stream: a type and its payload bytes. On the wire it is
// the type byte, the payload length as 4 big-endian bytes, then the payload.

#include <expected>
#include <string>

#include "core/protocol/packet_type.hpp"
#include "core/support/bytes.hpp"
#include "core/support/json_fields.hpp"

namespace sonorvale {

struct Packet {
    PacketType type;
    Bytes payload;

    // The wire form. Payloads never exceed 4 GiB - 1 (the largest are file chunks).
    Bytes encoded() const;

    // A packet carrying `value` as compact JSON. A value that cannot be written (text that is
    // not UTF-8) travels as "{}", so the peer sees a record with every field missing.
    static Packet json(PacketType type, const Json& value);
    template <class Record>
    static Packet json(PacketType type, const Record& record) {
        return json(type, record.toJson());
    }

    // The payload read as the JSON record `Record`; the error describes what was wrong.
    template <class Record>
    std::expected<Record, std::string> decode() const {
        auto object = jsonObject();
        if (!object) return std::unexpected(std::move(object.error()));
        return Record::fromJson(*object);
    }

    // The payload parsed as one JSON object.
    std::expected<Json, std::string> jsonObject() const;

    bool operator==(const Packet&) const = default;
};

}  // namespace sonorvale
