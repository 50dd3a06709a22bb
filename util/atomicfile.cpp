// atomicfile.cpp -- a temporary sibling file renamed over its target when complete.
#include "util/atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Ordinary file permissions before the umask, as fopen would create them.
constexpr mode_t kNewFileMode = 0666;

} // namespace

AtomicFile::AtomicFile(const char* path) {
    if (!path || !*path) {
        m_error = "no file name";
        return;
    }
    m_path = path;
    // Same folder as the target, so the final rename never crosses file systems.
    static unsigned serial = 0;
    m_tempPath = m_path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        m_error = "cannot create " + m_path + ": " + std::strerror(errno);
        m_tempPath.clear();
        return;
    }
    m_stream = fdopen(fd, "w");
    if (!m_stream) {
        m_error = "cannot write " + m_path + ": " + std::strerror(errno);
        close(fd);
        discard();
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::commit() {
    if (!m_stream) {
        if (m_error.empty()) {
            m_error = "nothing to commit for " + m_path;
        }
        discard();
        return false;
    }
    const bool written = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    int savedErrno = errno;
    const bool closed = std::fclose(m_stream) == 0;
    if (!closed && written) {
        savedErrno = errno;
    }
    m_stream = nullptr;
    if (!written || !closed) {
        m_error = "cannot write " + m_path + ": " + std::strerror(savedErrno);
        discard();
        return false;
    }
    if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        m_error = "cannot replace " + m_path + ": " + std::strerror(errno);
        discard();
        return false;
    }
    m_tempPath.clear();
    return true;
}

void AtomicFile::discard() {
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}
