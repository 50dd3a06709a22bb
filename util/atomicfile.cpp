// atomicfile.cpp -- a temporary sibling file renamed over its target when complete.
#include "util/atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ordinary file permissions before the umask, as fopen would create them.
constexpr mode_t kNewFileMode = 0666;
// Names tried for the temporary before giving up, should others be taken.
constexpr int kTempAttempts = 100;

} // namespace

AtomicFile::AtomicFile(const char* path) {
    if (!path || !*path) {
        m_error = "no file name";
        return;
    }
    m_path = path;
    if (!replaceable()) {
        return;
    }
    // Same folder as the target, so the final rename never crosses file systems. The name
    // is short whatever the target's, so that a target name of the longest length the
    // file system allows still gets a temporary.
    const size_t slash = m_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
    static unsigned serial = 0;
    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        m_tempPath = folder + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        fd = open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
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
    // Checked again: the target may have become something else while it was written.
    if (!replaceable()) {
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

bool AtomicFile::replaceable() {
    struct stat st;
    if (lstat(m_path.c_str(), &st) != 0) {
        return true; // nothing there yet (or a folder that does not exist: open will say)
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = "will not replace " + m_path + ": it exists and is not a regular file";
        return false;
    }
    // access() lets root write anything, so a file nobody may write counts as read-only
    // too.
    if (access(m_path.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        m_error = "will not replace " + m_path + ": it is read-only";
        return false;
    }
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
