/*
 * Turns error numbers and names from the system, Asio, OpenSSL, libcurl and D-Bus into Chinese
 * texts by looking them up in constant tables. Each source has its own entry function, and those
 * that meet an errno inside a foreign error hand it on to the errno table, so the same cause reads
 * the same wherever it surfaced. A value without an entry still yields a general text, so the
 * result is never empty. Nothing here changes state.
 */
#include "core/support/system_error_texts.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <cerrno>
#include <utility>

namespace sonorvale::SystemErrorTexts {

namespace {

using Entry = std::pair<long, std::string_view>;

// Returns the text of the first entry with this key, or an empty view when there is none. The
// callers take empty as "not known", so an entry must not have an empty text. The views point at
// string literals and stay valid for the whole run.
template <std::size_t N>
std::string_view lookUp(const std::array<Entry, N>& table, long value) {
    for (const auto& [key, text] : table) {
        if (key == value) return text;
    }
    return {};
}

// Also serves Asio's system errors, OpenSSL's system errors and the errno libcurl passes on, so a
// change of wording here shows in all of them.
constexpr std::array errnoTexts{
    Entry{ECONNREFUSED, "连接被拒绝"},
    Entry{ETIMEDOUT, "连接超时"},
    Entry{ENETUNREACH, "网络不可达"},
    Entry{ENETDOWN, "网络未连接"},
    Entry{EHOSTUNREACH, "无法访问该主机"},
    Entry{EHOSTDOWN, "对方主机未开机或已离线"},
    Entry{ECONNRESET, "连接被对方重置"},
    Entry{ECONNABORTED, "连接已中止"},
    Entry{EPIPE, "连接已断开"},
    Entry{ENOTCONN, "连接已断开"},
    Entry{EADDRINUSE, "端口已被其他程序占用"},
    Entry{EADDRNOTAVAIL, "本机没有这个网络地址"},
    Entry{ENOSPC, "磁盘空间不足"},
    Entry{EDQUOT, "磁盘配额已用完"},
    Entry{EFBIG, "文件过大"},
    Entry{EACCES, "没有权限"},
    Entry{EPERM, "没有权限"},
    Entry{EROFS, "磁盘为只读"},
    Entry{ENOENT, "文件或文件夹不存在"},
    Entry{EEXIST, "文件已存在"},
    Entry{ENOTDIR, "路径中有一项不是文件夹"},
    Entry{EISDIR, "这是一个文件夹"},
    Entry{ENOTEMPTY, "文件夹不是空的"},
    Entry{ENAMETOOLONG, "文件名过长"},
    Entry{ELOOP, "路径中的符号链接过多"},
    Entry{EXDEV, "不能跨磁盘移动"},
    Entry{EIO, "磁盘读写错误"},
    Entry{EBUSY, "设备或资源正忙"},
    Entry{ETXTBSY, "文件正在被使用"},
    Entry{EMFILE, "打开的文件过多"},
    Entry{ENFILE, "打开的文件过多"},
    Entry{ENOMEM, "内存不足"},
    Entry{EAGAIN, "资源暂时不可用"},
    Entry{EINTR, "操作被中断"},
    Entry{ECANCELED, "操作已取消"},
    Entry{EINVAL, "参数无效"},
    Entry{ENOEXEC, "程序格式无效，无法运行"},
    Entry{ENODEV, "设备不存在"},
    Entry{ENXIO, "设备不存在"},
    Entry{EPROTO, "通信协议错误"},
    Entry{EMSGSIZE, "数据过长"},
};

// Name resolution (getaddrinfo) and Asio's own conditions.
constexpr std::array netdbTexts{
    Entry{asio::error::host_not_found, "无法解析服务器地址"},
    Entry{asio::error::host_not_found_try_again, "暂时无法解析服务器地址"},
    Entry{asio::error::no_data, "服务器地址没有可用的记录"},
    Entry{asio::error::no_recovery, "无法解析服务器地址"},
};
// Kept apart from the other tables because a number has a meaning only within its error category;
// the same value may stand for something else in another one.
constexpr std::array addrinfoTexts{
    Entry{asio::error::service_not_found, "端口无效"},
    Entry{asio::error::socket_type_not_supported, "不支持的连接类型"},
};
constexpr std::array miscTexts{
    Entry{asio::error::eof, "对方已关闭连接"},
    Entry{asio::error::already_open, "连接已经打开"},
    Entry{asio::error::not_found, "找不到所需的数据"},
};
constexpr std::array tlsStreamTexts{
    Entry{asio::ssl::error::stream_truncated, "安全连接被意外中断"},
    Entry{asio::ssl::error::unexpected_result, "安全连接失败（证书或协议错误）"},
};

// Serves as the answer for OpenSSL errors without an entry of their own, and as the text of the
// libcurl codes that say no more than that TLS failed.
constexpr std::string_view tlsFailed = "安全连接失败（证书或协议错误）";

// The TLS failures a session or a download meets: a peer with another protocol, an
// untrusted certificate, damaged records.
constexpr std::array openSslTexts{
    Entry{SSL_R_WRONG_VERSION_NUMBER, "安全连接失败（对方不是安全连接服务或协议版本不符）"},
    Entry{SSL_R_HTTP_REQUEST, "安全连接失败（对方不是安全连接服务或协议版本不符）"},
    Entry{SSL_R_PACKET_LENGTH_TOO_LONG, "安全连接失败（对方不是安全连接服务或协议版本不符）"},
    Entry{SSL_R_UNSUPPORTED_PROTOCOL, "安全连接失败（协议版本不受支持）"},
    Entry{SSL_R_NO_PROTOCOLS_AVAILABLE, "安全连接失败（协议版本不受支持）"},
    Entry{SSL_R_TLSV1_ALERT_PROTOCOL_VERSION, "安全连接失败（协议版本不受支持）"},
    Entry{SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE, "安全连接失败（双方没有共同支持的加密方式）"},
    Entry{SSL_R_NO_SHARED_CIPHER, "安全连接失败（双方没有共同支持的加密方式）"},
    Entry{SSL_R_CERTIFICATE_VERIFY_FAILED, "安全连接失败（证书无效或不受信任）"},
    Entry{SSL_R_TLSV1_ALERT_UNKNOWN_CA, "安全连接失败（证书无效或不受信任）"},
    Entry{SSL_R_SSLV3_ALERT_BAD_CERTIFICATE, "安全连接失败（证书无效或不受信任）"},
    Entry{SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED, "安全连接失败（证书已过期）"},
    Entry{SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, "安全连接的数据校验失败"},
    Entry{SSL_R_UNEXPECTED_EOF_WHILE_READING, "安全连接被意外中断"},
};

// Keyed by CURLcode, whose numbers overlap with errno values; a code must not be looked up in the
// errno table or the other way round.
constexpr std::array curlTexts{
    Entry{CURLE_COULDNT_RESOLVE_HOST, "无法解析服务器地址"},
    Entry{CURLE_COULDNT_RESOLVE_PROXY, "无法解析代理服务器地址"},
    Entry{CURLE_COULDNT_CONNECT, "无法连接服务器"},
    Entry{CURLE_OPERATION_TIMEDOUT, "连接超时"},
    Entry{CURLE_SSL_CONNECT_ERROR, tlsFailed},
    Entry{CURLE_PEER_FAILED_VERIFICATION, "安全连接失败（服务器证书无效或不受信任）"},
    Entry{CURLE_SSL_CACERT_BADFILE, "安全连接失败（无法读取本机的证书列表）"},
    Entry{CURLE_SSL_CERTPROBLEM, tlsFailed},
    Entry{CURLE_SSL_CIPHER, "安全连接失败（双方没有共同支持的加密方式）"},
    Entry{CURLE_SEND_ERROR, "发送数据时网络中断"},
    Entry{CURLE_RECV_ERROR, "接收数据时网络中断"},
    Entry{CURLE_GOT_NOTHING, "服务器没有返回任何数据"},
    Entry{CURLE_PARTIAL_FILE, "下载未完成，连接提前结束"},
    Entry{CURLE_WEIRD_SERVER_REPLY, "无法识别服务器的回应"},
    Entry{CURLE_HTTP2, "无法识别服务器的回应"},
    Entry{CURLE_HTTP2_STREAM, "无法识别服务器的回应"},
    Entry{CURLE_TOO_MANY_REDIRECTS, "服务器转发次数过多"},
    Entry{CURLE_UNSUPPORTED_PROTOCOL, "不支持的地址类型"},
    Entry{CURLE_URL_MALFORMAT, "地址格式无效"},
    Entry{CURLE_WRITE_ERROR, "无法保存收到的数据"},
    Entry{CURLE_ABORTED_BY_CALLBACK, "已取消"},
    Entry{CURLE_OUT_OF_MEMORY, "内存不足"},
    Entry{CURLE_FAILED_INIT, "无法开始网络请求"},
};

// The transfers whose failure the operating system explains better (refused, unreachable).
bool failedOnTheConnection(int code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
}

constexpr std::string_view dbusPrefix = "org.freedesktop.DBus.Error.";
// The keys are the names without dbusPrefix, compared whole and with case. The array's size is
// spelled out, so adding an entry means raising the 9.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> dbusTexts{{
    {"ServiceUnknown", "所需的系统服务未运行"},
    {"NameHasNoOwner", "所需的系统服务未运行"},
    {"UnknownMethod", "系统服务不支持此操作"},
    {"UnknownObject", "系统服务不支持此操作"},
    {"UnknownInterface", "系统服务不支持此操作"},
    {"AccessDenied", "没有权限"},
    {"InteractiveAuthorizationRequired", "需要管理员授权"},
    {"NoReply", "系统服务没有回应"},
    {"Timeout", "系统服务没有回应"},
}};

}  // namespace

std::string forErrno(int error) {
    if (auto text = lookUp(errnoTexts, error); !text.empty()) return std::string(text);
    return "系统错误（错误码 " + std::to_string(error) + "）";
}

bool isFullDisk(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::string forWriteErrno(int error) {
    // Gives the ENOSPC text for EDQUOT and EFBIG too; their own entries in the table appear only
    // through forErrno.
    return isFullDisk(error) ? forErrno(ENOSPC) : forErrno(error);
}

std::string forErrorCode(const std::error_code& error) {
    const auto& category = error.category();
    // All three categories carry plain errno values, so they share one table.
    if (category == std::system_category() || category == std::generic_category() ||
        category == asio::error::get_system_category()) {
        return forErrno(error.value());
    }
    if (category == asio::error::get_ssl_category()) {
        // The packed OpenSSL error arrives as an int and may have its top bit set. Going through
        // unsigned int keeps the 32 bits as they are: 0x80000001 stays 0x80000001, while a direct
        // cast to a 64-bit unsigned long would fill the upper half with ones.
        return forOpenSsl(static_cast<unsigned long>(static_cast<unsigned int>(error.value())));
    }
    // Stays empty both for an unknown value and for a category not listed below; either way the
    // number is named at the end.
    std::string_view text;
    if (category == asio::error::get_netdb_category()) {
        text = lookUp(netdbTexts, error.value());
    } else if (category == asio::error::get_addrinfo_category()) {
        text = lookUp(addrinfoTexts, error.value());
    } else if (category == asio::error::get_misc_category()) {
        text = lookUp(miscTexts, error.value());
    } else if (category == asio::ssl::error::get_stream_category()) {
        text = lookUp(tlsStreamTexts, error.value());
    }
    if (!text.empty()) return std::string(text);
    return "系统错误（错误码 " + std::to_string(error.value()) + "）";
}

std::string forCurl(int code, long osErrno) {
    // A zero osErrno means that no system error was recorded. CURLE_COULDNT_CONNECT with
    // ECONNREFUSED gives "连接被拒绝"; with 0, or with an errno that has no entry, it gives "无法连接服务器"
    // from libcurl's table.
    if (failedOnTheConnection(code) && osErrno != 0) {
        if (auto text = lookUp(errnoTexts, osErrno); !text.empty()) return std::string(text);
    }
    if (auto text = lookUp(curlTexts, code); !text.empty()) return std::string(text);
    return "网络请求失败（错误码 " + std::to_string(code) + "）";
}

std::string forOpenSsl(unsigned long error) {
    // For errors of the system library the reason part is the errno itself.
    if (ERR_GET_LIB(error) == ERR_LIB_SYS) return forErrno(ERR_GET_REASON(error));
    // Reason numbers are unique only within one library, so the table of SSL_R_ values is
    // consulted for the SSL library alone. An error from another library, such as the X.509 code,
    // gets the general TLS text.
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        if (auto text = lookUp(openSslTexts, ERR_GET_REASON(error)); !text.empty()) {
            return std::string(text);
        }
    }
    return std::string(tlsFailed);
}

std::string forDBusError(std::string_view name) {
    // For "org.freedesktop.DBus.Error.NoReply" the remaining key is "NoReply", which gives
    // "系统服务没有回应". A service's own error names lack this prefix and get the general text below.
    if (name.starts_with(dbusPrefix)) {
        const auto shortName = name.substr(dbusPrefix.size());
        for (const auto& [key, text] : dbusTexts) {
            if (key == shortName) return std::string(text);
        }
    }
    return "系统服务拒绝了请求";
}

}  // namespace sonorvale::SystemErrorTexts
