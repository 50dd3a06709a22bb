// regularfile.cpp -- reading a whole regular file, refusing FIFOs, devices and folders.
#include "util/regularfile.h"

#include "util/fileparse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using fileparse::fail;

namespace {

// Opens a regular file of at most `maxBytes`; -1 (and `why`) otherwise. Non-blocking, so
// that a FIFO or a device cannot hold the open; the type is checked on what was opened, so
// nothing can swap the path in between.
int openRegular(const char* path, size_t maxBytes, struct stat& st, std::string* why) {
    if (!path) {
        fail(why, "no file name");
        return -1;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(why, std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        close(fd);
        fail(why, std::strerror(saved));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        fail(why, "not a regular file");
        return -1;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        fail(why, "larger than " + std::to_string(maxBytes >> 20) + " MB");
        return -1;
    }
    return fd;
}

// One read of up to `room` bytes, tried again after a signal: the bytes read (0 at the end
// of the file), or -1 (and `why`) on an error.
ssize_t readOnce(int fd, unsigned char* to, size_t room, std::string* why) {
    for (;;) {
        const ssize_t n = read(fd, to, room);
        if (n >= 0 || errno != EINTR) {
            if (n < 0) {
                fail(why, std::strerror(errno));
            }
            return n;
        }
    }
}

} // namespace

bool readRegularFileStart(const char* path, size_t maxBytes, size_t startBytes,
                          std::vector<unsigned char>& bytes, size_t& fileSize, std::string* why) {
    bytes.clear();
    fileSize = 0;
    struct stat st;
    const int fd = openRegular(path, maxBytes, st, why);
    if (fd < 0) {
        return false;
    }
    bytes.resize(std::min(startBytes, static_cast<size_t>(st.st_size)));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = readOnce(fd, bytes.data() + got, bytes.size() - got, why);
        if (n < 0) {
            close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) {
            break; // shrunk since fstat: the whole file is what was read
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    fileSize = got < std::min(startBytes, static_cast<size_t>(st.st_size))
                   ? got
                   : static_cast<size_t>(st.st_size);
    return true;
}

bool readRegularFile(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes,
                     std::string* why) {
    bytes.clear();
    struct stat st;
    const int fd = openRegular(path, maxBytes, st, why);
    if (fd < 0) {
        return false;
    }
    // Read up to one byte past the cap, so that a file that grew since fstat is caught too.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxBytes) {
                close(fd);
                bytes.clear();
                return fail(why, "larger than " + std::to_string(maxBytes >> 20) + " MB");
            }
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = readOnce(fd, bytes.data() + got, bytes.size() - got, why);
        if (n < 0) {
            close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return true;
}
