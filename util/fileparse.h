// fileparse.h -- small helpers shared by the checks that read file headers before a
// decoder sees them: byte-order reads and the reason a check gave up.
#ifndef DODGECRATER_UTIL_FILEPARSE_H
#define DODGECRATER_UTIL_FILEPARSE_H

#include <string>

namespace fileparse {

inline unsigned be16(const unsigned char* p) {
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

inline unsigned long be32(const unsigned char* p) {
    return (static_cast<unsigned long>(be16(p)) << 16) | be16(p + 2);
}

inline unsigned le16(const unsigned char* p) {
    return (static_cast<unsigned>(p[1]) << 8) | p[0];
}

inline unsigned long le32(const unsigned char* p) {
    return (static_cast<unsigned long>(le16(p + 2)) << 16) | le16(p);
}

// Stores `text` as the reason, when the caller asked for one; always false.
inline bool fail(std::string* why, const std::string& text) {
    if (why) {
        *why = text;
    }
    return false;
}

} // namespace fileparse

#endif
