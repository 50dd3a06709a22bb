// regularfile.h -- reading a whole file that must be a regular file, without ever
// blocking on a FIFO or a device put where the file was expected.
#ifndef DODGECRATER_UTIL_REGULARFILE_H
#define DODGECRATER_UTIL_REGULARFILE_H

#include <cstddef>
#include <string>
#include <vector>

// Reads the whole of `path` into `bytes`: false (and `why`, when given) for a path that is
// not a regular file after links, an unreadable file, or one larger than `maxBytes`.
bool readRegularFile(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes,
                     std::string* why = nullptr);

// The same checks, but reads only the first `startBytes` (fewer when the file is shorter)
// and gives the file's size in `fileSize`: enough to refuse a file by its header without
// reading all of it.
bool readRegularFileStart(const char* path, size_t maxBytes, size_t startBytes,
                          std::vector<unsigned char>& bytes, size_t& fileSize,
                          std::string* why = nullptr);

#endif
