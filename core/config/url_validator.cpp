#include "core/config/url_validator.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/config/app_config.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode_case.hpp"

namespace sonorvale::UrlValidator {

namespace {

constexpr std::size_t maxUrlCharacters = 2048;

const char* const emptyMessage = "网址不能为空。";
const char* const invalidCharactersMessage = "网址长度或包含的字符无效。";
const char* const schemeMessage = "只允许推送 http 或 https 网页链接。";
const char* const hostMessage = "网址主机名无效。";

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// One part of a parsed URL; nullopt when the URL does not carry it.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string copy(value);
    curl_free(value);
    return copy;
}

std::string trimDots(std::string_view text) {
    auto begin = text.find_first_not_of('.');
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of('.');
    return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> normalizedDomains(const std::vector<std::string>& allowedDomains) {
    std::vector<std::string> domains;
    for (const auto& entry : allowedDomains) {
        auto domain = UnicodeCase::lowercased(trimDots(Text::trimWhitespaceAndNewlines(entry)));
        if (!domain.empty()) domains.push_back(std::move(domain));
    }
    if (domains.empty()) return AppConfig::defaultAllowedUrlDomains();
    return domains;
}

// "*" admits every host; a domain admits itself and every name below it.
bool admits(std::string_view domain, std::string_view host) {
    if (domain == "*" || domain == host) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

std::string joined(const std::vector<std::string>& domains) {
    std::string text;
    for (const auto& domain : domains) {
        if (!text.empty()) text += "、";
        text += domain;
    }
    return text;
}

}  // namespace

Expected<std::string> validate(std::optional<std::string_view> text,
                               const std::vector<std::string>& allowedDomains) {
    if (!text) return userError(emptyMessage);
    std::string trimmed = Text::trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return userError(emptyMessage);
    if (!Text::isValidUtf8(trimmed) || Text::containsControlOrFormat(trimmed) ||
        Text::graphemeCount(trimmed) > maxUrlCharacters) {
        return userError(invalidCharactersMessage);
    }

    // Unknown schemes are parsed too, so that they are refused by the scheme rule below
    // rather than by the parser.
    UrlHandle url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
        return userError(schemeMessage);
    }
    auto rebuilt = part(url.get(), CURLUPART_URL);
    if (!rebuilt) return userError(schemeMessage);
    // A host written with escapes can name another host once the rebuilt address is read
    // again ("http:/%354/" gives "http://54/", which reads as 0.0.0.54): what is checked
    // here must be what the browser opens, so such an address is refused.
    UrlHandle again(curl_url(), curl_url_cleanup);
    if (!again ||
        curl_url_set(again.get(), CURLUPART_URL, rebuilt->c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        part(again.get(), CURLUPART_URL) != rebuilt) {
        return userError(hostMessage);
    }

    auto scheme = Text::asciiLowercased(part(url.get(), CURLUPART_SCHEME).value_or(""));
    if (scheme != "https" && scheme != "http") return userError(schemeMessage);

    // Credentials before the host let an address look like an allowed site to the eye; an
    // empty user name ("https://@host") counts as carrying one.
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) {
        return userError(hostMessage);
    }
    // The parser decodes percent-escapes in the host, which may yield bytes that are not
    // UTF-8 or invisible characters that the checks above never saw.
    auto rawHost = part(url.get(), CURLUPART_HOST);
    if (!rawHost || rawHost->empty() || !Text::isValidUtf8(*rawHost) ||
        Text::containsControlOrFormat(*rawHost)) {
        return userError(hostMessage);
    }
    std::string host = UnicodeCase::lowercased(trimDots(*rawHost));
    if (host.empty()) return userError(hostMessage);

    auto domains = normalizedDomains(allowedDomains);
    for (const auto& domain : domains) {
        if (admits(domain, host)) return *rebuilt;
    }
    return userError("域名 " + host + " 不在允许推送的白名单（" + joined(domains) + "）中。");
}

std::string normalizeTeacherInput(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return {};
    if (trimmed.find("://") != std::string::npos) return trimmed;
    return "https://" + trimmed;
}

}  // namespace sonorvale::UrlValidator
