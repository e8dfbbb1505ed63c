#pragma once
// What a failed file write means to a student: the system's error number as a short Chinese
// text. A full disk, a quota and a file-size limit all read "磁盘空间不足".

#include <string>

namespace sonorvale::WriteErrorText {

// ENOSPC, EDQUOT and EFBIG: the data does not fit, whatever the reason.
bool isFullDisk(int error);

// "磁盘空间不足" for a full disk; a Chinese text for the other common write errors; else
// "系统错误 {number}".
std::string chinese(int error);

}  // namespace sonorvale::WriteErrorText
