#pragma once
// What one file push sends, worked out once before anything is sent: the offer (name, size,
// digest, optional update manifest) and the chunks in order, with the chosen fault applied.
// The file itself is read only when the chunks go out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/protocol/session_messages.hpp"
#include "core/support/user_error.hpp"
#include "tools/teacher/teacher_actions.hpp"

namespace sonorvale {

struct FilePushPlan {
    struct Offer {
        FileOfferMessage offer{};
    };
    struct Chunk {
        std::string transferId{};
        std::int64_t offset = 0;  // where the data comes from in the file, and the chunk's offset
        std::int64_t length = 0;
    };
    // The teacher ends the connection here.
    struct Close {};
    using Step = std::variant<Offer, Chunk, Close>;

    std::filesystem::path path{};
    std::optional<std::string> mode{};
    CommandSigning signing = CommandSigning::valid;
    std::string sha256{};  // of the file, lowercase hex
    std::int64_t size = 0;
    std::vector<Step> steps{};

    // Reads the file once for its digest. `chunkSize` is what a teacher uses unless a test
    // wants more chunks from a small file.
    static Expected<FilePushPlan> make(const FilePushAction& action,
                                       std::int64_t chunkSize = 65'536);
};

}  // namespace sonorvale
