// atomicfile.h -- writing a file whole or not at all.
#ifndef DODGECRATER_UTIL_ATOMICFILE_H
#define DODGECRATER_UTIL_ATOMICFILE_H

#include <cstdio>
#include <string>

// Writes go to a temporary file beside the target; commit() renames it over the target
// once everything reached the disk, so a failed write never leaves a partial file and an
// existing file is replaced only by a complete one. Dropping the object without a
// successful commit() removes the temporary.
// Only a regular file that may be written is ever replaced: a target that exists and is a
// link, a folder, a FIFO, a device or a read-only file is refused, both when the object is
// made (stream() is then null) and again at commit().
class AtomicFile {
  public:
    explicit AtomicFile(const char* path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The stream to write to; null when the temporary could not be created.
    FILE* stream() const { return m_stream; }

    // Flushes, closes and renames over the target. False when any write, the close or
    // the rename failed; the temporary is gone either way.
    bool commit();

    // Why opening or committing failed, for a caller that reports it.
    const std::string& error() const { return m_error; }

  private:
    bool replaceable();
    void discard();

    std::string m_path;
    std::string m_tempPath;
    FILE* m_stream = nullptr;
    std::string m_error;
};

#endif
