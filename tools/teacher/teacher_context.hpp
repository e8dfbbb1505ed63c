#pragma once
// What every part of a running development teacher shares and never changes: its settings,
// keys, TLS identity, and where its report lines go.

#include <asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "core/net/transport_tls.hpp"
#include "core/protocol/teacher_signing_key.hpp"
#include "tools/teacher/teacher_settings.hpp"

namespace sonorvale {

// One report line: a student's status as one JSON object, or "name: details".
using TeacherLineSink = std::function<void(const std::string& line)>;

struct TeacherContext {
    TeacherSettings settings{};
    TeacherKey::SigningKey teacherKey;
    TeacherKey::SigningKey releaseKey;
    std::string certSha256{};  // of this teacher's TLS certificate
    TransportTls::Parameters transport{};
    TeacherLineSink say{};
};

}  // namespace sonorvale
