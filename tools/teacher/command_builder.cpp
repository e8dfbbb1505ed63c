/*
 * Builds command messages whose signature is valid, missing or deliberately wrong, so that a
 * receiver's handling of each can be tried. The signature covers both nonces of the binding, the
 * sequence number, the name, the mode and the payload, which ties a command to one binding and one
 * place in its sequence.
 */
#include "tools/teacher/command_builder.hpp"

#include "core/protocol/teacher_key.hpp"

namespace sonorvale::CommandBuilder {

namespace {

std::string signatureOver(const TeacherKey::SigningKey& key, const Binding& binding,
                          std::int64_t seq, const std::string& name,
                          const std::optional<std::string>& mode,
                          const std::optional<std::string>& payload) {
    return key.sign(
        TeacherKey::commandMessage(binding.nonce, binding.studentNonce, seq, name, mode, payload));
}

}  // namespace

CommandMessage build(const TeacherKey::SigningKey& key, const Binding& binding, std::int64_t seq,
                     const std::string& name, const std::optional<std::string>& mode,
                     const std::optional<std::string>& payload, CommandSigning signing) {
    // The signature starts empty, and `CommandSigning::none` leaves it so.
    CommandMessage command{
        .Seq = seq, .Name = name, .Mode = mode, .Payload = payload, .Signature = {}};
    switch (signing) {
        case CommandSigning::valid:
            command.Signature = signatureOver(key, binding, seq, name, mode, payload);
            break;
        case CommandSigning::none:
            break;
        case CommandSigning::tampered:
            // The signature stays that of the original; one signed field changes after it.
            command.Signature = signatureOver(key, binding, seq, name, mode, payload);
            // An empty payload counts as none here and passes the change on to the mode: with mode
            // `on` the command carries `onx` under the signature for `on`.
            if (payload && !payload->empty()) {
                // A trailing space keeps a JSON payload readable, so only the signature fails.
                command.Payload = *payload + " ";
            } else if (mode) {
                command.Mode = *mode + "x";
            } else {
                // With neither field to alter, the signature is made for the next number instead:
                // a command with `Seq` 7 carries the signature for 8.
                command.Signature = signatureOver(key, binding, seq + 1, name, mode, payload);
            }
            break;
    }
    return command;
}

}  // namespace sonorvale::CommandBuilder
