// Feeds arbitrary pushed addresses to the URL validator. The first byte picks the allowed
// list; an accepted URL, validated once more, must come back unchanged (or, when rebuilding
// added a "/" to a URL at the length limit, be refused for its length only).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config/url_validator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonorvale;
    if (size == 0) return 0;
    static const std::vector<std::vector<std::string>> lists{
        {"school.example"}, {" .School.Example. ", "例子.测试"}, {"*"}, {" ", ".."}};
    const auto& allowed = lists[data[0] % lists.size()];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto url = UrlValidator::validate(text, allowed);
    if (url) {
        auto again = UrlValidator::validate(*url, allowed);
        bool sameAgain = again && *again == *url;
        bool overLengthOnly =
            !again && again.error().message == "网址长度或包含的字符无效。" && url->size() > 2048;
        if (!sameAgain && !overLengthOnly) __builtin_trap();
    }
    UrlValidator::normalizeTeacherInput(text);
    return 0;
}
