// The Chinese texts for errors of the system and the libraries, source by source, and that no
// error of any source reaches the student in English.

#include "core/support/system_error_texts.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <cerrno>
#include <functional>

namespace sonorvale {
namespace {

// One row of the table: a conversion to run and the text it must give. The conversion is stored as
// a function, so it runs inside the test and not while the table is being built.
struct Case {
    const char* name;
    std::function<std::string()> text;
    std::string expected;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter. Otherwise it would
// fall back to dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Holds no state of its own; it only ties the table below to the test body.
class SystemErrorText : public ::testing::TestWithParam<Case> {};

TEST_P(SystemErrorText, IsTheChineseTextOfItsSource) {
    // The comparison is exact, so rewording a message means changing its row as well.
    EXPECT_EQ(GetParam().text(), GetParam().expected);
}

using namespace SystemErrorTexts;

// Packs a reason the way OpenSSL's error queue does, with the SSL library as its source and 0 for
// flags.
unsigned long sslReason(int reason) {
    return ERR_PACK(ERR_LIB_SSL, 0, reason);
}

// Each row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores. Write errors have a function of their own because a used-up quota
// (EDQUOT) and the file size limit (EFBIG) are to read as a full disk there, while other codes
// such as EACCES read as usual. Unknown errno and curl codes keep their number in the text, as
// 4242 and 9999 show. For a failed curl connection the second argument, an errno, gives the closer
// reason; without it the general text is used.
INSTANTIATE_TEST_SUITE_P(
    Sources, SystemErrorText,
    ::testing::Values(
        Case{"errno_refused", [] { return forErrno(ECONNREFUSED); }, "连接被拒绝"},
        Case{"errno_timed_out", [] { return forErrno(ETIMEDOUT); }, "连接超时"},
        Case{"errno_unreachable", [] { return forErrno(ENETUNREACH); }, "网络不可达"},
        Case{"errno_disk_full", [] { return forErrno(ENOSPC); }, "磁盘空间不足"},
        Case{"errno_denied", [] { return forErrno(EACCES); }, "没有权限"},
        Case{"write_quota", [] { return forWriteErrno(EDQUOT); }, "磁盘空间不足"},
        Case{"write_file_size_limit", [] { return forWriteErrno(EFBIG); }, "磁盘空间不足"},
        Case{"write_denied", [] { return forWriteErrno(EACCES); }, "没有权限"},
        Case{"errno_unknown", [] { return forErrno(4242); }, "系统错误（错误码 4242）"},
        Case{"asio_system", [] { return forErrorCode(asio::error::connection_refused); },
             "连接被拒绝"},
        Case{"asio_aborted", [] { return forErrorCode(asio::error::operation_aborted); },
             "操作已取消"},
        Case{"asio_host_not_found", [] { return forErrorCode(asio::error::host_not_found); },
             "无法解析服务器地址"},
        Case{"asio_eof", [] { return forErrorCode(asio::error::eof); }, "对方已关闭连接"},
        Case{"asio_tls_truncated", [] { return forErrorCode(asio::ssl::error::stream_truncated); },
             "安全连接被意外中断"},
        Case{"asio_tls_wrong_version",
             [] {
                 // In asio's SSL category the value is the whole packed OpenSSL code, which is why
                 // the helper's result is passed and not the bare reason. The cast is needed
                 // because braces do not allow narrowing to int.
                 return forErrorCode({static_cast<int>(sslReason(SSL_R_WRONG_VERSION_NUMBER)),
                                      asio::error::get_ssl_category()});
             },
             "安全连接失败（对方不是安全连接服务或协议版本不符）"},
        Case{"std_errc",
             [] { return forErrorCode(std::make_error_code(std::errc::no_space_on_device)); },
             "磁盘空间不足"},
        Case{"openssl_certificate",
             [] { return forOpenSsl(sslReason(SSL_R_CERTIFICATE_VERIFY_FAILED)); },
             "安全连接失败（证书无效或不受信任）"},
        Case{"openssl_protocol_version",
             [] { return forOpenSsl(sslReason(SSL_R_TLSV1_ALERT_PROTOCOL_VERSION)); },
             "安全连接失败（协议版本不受支持）"},
        Case{"openssl_system", [] { return forOpenSsl(ERR_PACK(ERR_LIB_SYS, 0, ECONNRESET)); },
             "连接被对方重置"},
        Case{"openssl_other", [] { return forOpenSsl(ERR_PACK(ERR_LIB_EVP, 0, 1)); },
             "安全连接失败（证书或协议错误）"},
        Case{"curl_resolve", [] { return forCurl(CURLE_COULDNT_RESOLVE_HOST); },
             "无法解析服务器地址"},
        Case{"curl_connect_refused", [] { return forCurl(CURLE_COULDNT_CONNECT, ECONNREFUSED); },
             "连接被拒绝"},
        Case{"curl_connect_unreachable",
             [] { return forCurl(CURLE_COULDNT_CONNECT, EHOSTUNREACH); }, "无法访问该主机"},
        Case{"curl_connect_without_reason", [] { return forCurl(CURLE_COULDNT_CONNECT); },
             "无法连接服务器"},
        Case{"curl_timeout", [] { return forCurl(CURLE_OPERATION_TIMEDOUT, ETIMEDOUT); },
             "连接超时"},
        Case{"curl_certificate", [] { return forCurl(CURLE_PEER_FAILED_VERIFICATION); },
             "安全连接失败（服务器证书无效或不受信任）"},
        Case{"curl_tls", [] { return forCurl(CURLE_SSL_CONNECT_ERROR); },
             "安全连接失败（证书或协议错误）"},
        Case{"curl_unknown", [] { return forCurl(9999); }, "网络请求失败（错误码 9999）"},
        Case{"dbus_denied", [] { return forDBusError("org.freedesktop.DBus.Error.AccessDenied"); },
             "没有权限"},
        Case{"dbus_interactive",
             [] {
                 // An administrator could still grant this, so it is told apart from the plain
                 // denial in the row above.
                 return forDBusError("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired");
             },
             "需要管理员授权"},
        Case{"dbus_other", [] { return forDBusError("org.example.Failed"); },
             "系统服务拒绝了请求"}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at single bytes, which works for UTF-8: the bytes of a Chinese character are all 0x80 or
// higher and cannot be taken for letters. Digits and punctuation pass, and so does an empty
// string.
bool hasAsciiLetter(const std::string& text) {
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    }
    return false;
}

TEST(SystemErrorTexts, NoValueOfAnySourceReadsInEnglish) {
    // The same number means something else in each category, so each one is tried with the whole
    // range. It covers Linux's errno values, which end at 133, and also numbers no category
    // defines, where a library's English default text could otherwise slip through.
    for (int error = 0; error < 140; ++error) {
        EXPECT_FALSE(hasAsciiLetter(forErrno(error))) << error;
        EXPECT_FALSE(hasAsciiLetter(forErrorCode({error, std::system_category()}))) << error;
        EXPECT_FALSE(hasAsciiLetter(forErrorCode({error, asio::error::get_system_category()})));
        EXPECT_FALSE(hasAsciiLetter(forErrorCode({error, asio::error::get_netdb_category()})));
        EXPECT_FALSE(hasAsciiLetter(forErrorCode({error, asio::error::get_misc_category()})));
        EXPECT_FALSE(
            hasAsciiLetter(forErrorCode({error, asio::ssl::error::get_stream_category()})));
    }
    // CURL_LAST is one past the highest code the installed curl headers define, so the loop grows
    // with the library.
    for (int code = 0; code < CURL_LAST; ++code) {
        EXPECT_FALSE(hasAsciiLetter(forCurl(code))) << code;
        // Passing an errno as well reaches the texts that depend on the system's reason.
        EXPECT_FALSE(hasAsciiLetter(forCurl(code, ECONNREFUSED))) << code;
    }
    // Alerts received from the other side are numbered 1000 plus the alert, so the protocol
    // version alert, 70, is reason 1070. Stopping below 1000 would leave them all out. Numbers
    // without a defined reason are tried too.
    for (int reason = 0; reason < 1500; ++reason) {
        EXPECT_FALSE(hasAsciiLetter(forOpenSsl(sslReason(reason)))) << reason;
    }
}

}  // namespace
}  // namespace sonorvale
