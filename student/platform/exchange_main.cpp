// sonorvale-exchange A B: swaps the names of two folders in one step (renameat2 with
// RENAME_EXCHANGE), so that each path names one complete folder at every moment. The
// replacement script swaps a staged install with the old one this way.
// Exit status: 0 swapped; 3 the file system cannot exchange (the script then falls back to two
// renames); 2 wrong use; 1 any other failure (nothing changed).

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: sonorvale-exchange PATH PATH\n", stderr);
        return 2;
    }
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0) return 0;
    const int error = errno;
    std::fprintf(stderr, "sonorvale-exchange: %s\n", std::strerror(error));
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 3 : 1;
}
