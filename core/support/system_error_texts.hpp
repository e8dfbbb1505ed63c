#pragma once
// Chinese texts for the errors the system and the libraries report, which are English (or in
// the session's language) on their own: what a student reads in a status line, an alert or a
// note. The caller writes the original description into the journal beside it.

#include <string>
#include <string_view>
#include <system_error>

namespace sonorvale::SystemErrorTexts {

// An errno value, e.g. ECONNREFUSED → "连接被拒绝"; unknown values name their number.
std::string forErrno(int error);

// ENOSPC, EDQUOT and EFBIG: what was written does not fit, whatever the limit.
bool isFullDisk(int error);

// A failed write: "磁盘空间不足" for every full-disk error (a quota, a file-size limit), else
// as forErrno.
std::string forWriteErrno(int error);

// A std::error_code holding an errno value (the system, generic and Asio's system category)
// or one of Asio's others: name resolution, end of stream, TLS (an OpenSSL error) and TLS
// stream errors.
std::string forErrorCode(const std::error_code& error);

// A libcurl result (CURLcode). `osErrno` is the transfer's CURLINFO_OS_ERRNO: when the
// connection itself failed it says why (refused, unreachable, timed out).
std::string forCurl(int code, long osErrno = 0);

// An OpenSSL error as ERR_get_error() packs it (library and reason).
std::string forOpenSsl(unsigned long error);

// The name of a D-Bus error reply, e.g. "org.freedesktop.DBus.Error.AccessDenied".
std::string forDBusError(std::string_view name);

}  // namespace sonorvale::SystemErrorTexts
