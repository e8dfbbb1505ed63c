/*
 * Maps errno values to short Chinese texts, testing the disk-full group first and giving unlisted
 * numbers a generic text.
 */
#include "core/support/write_error_text.hpp"

#include <cerrno>

namespace sonorvale::WriteErrorText {

bool isFullDisk(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::string chinese(int error) {
    if (isFullDisk(error)) return "磁盘空间不足";
    switch (error) {
        case EACCES:
        case EPERM:
            return "没有访问权限";
        case EROFS:
            return "文件系统为只读";
        case EIO:
            return "磁盘读写错误";
        case ENOENT:
            return "文件或文件夹不存在";
        case EEXIST:
            return "文件已存在";
        case ENAMETOOLONG:
            return "文件名过长";
        default:
            // The number stays in the text so an unlisted error can still be told apart: 4 reads
            // "系统错误 4".
            return "系统错误 " + std::to_string(error);
    }
}

}  // namespace sonorvale::WriteErrorText
