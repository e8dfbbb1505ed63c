#pragma once
// Builds the teacher's `command` records for one connection: the signature binds the
// challenge nonce and the student's nonce, so a command is valid on that connection only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/protocol/session_messages.hpp"
#include "core/protocol/teacher_signing_key.hpp"
#include "tools/teacher/teacher_actions.hpp"

namespace sonorvale::CommandBuilder {

struct Binding {
    std::string nonce{};
    std::string studentNonce{};
};

CommandMessage build(const TeacherKey::SigningKey& key, const Binding& binding, std::int64_t seq,
                     const std::string& name, const std::optional<std::string>& mode,
                     const std::optional<std::string>& payload, CommandSigning signing);

}  // namespace sonorvale::CommandBuilder
