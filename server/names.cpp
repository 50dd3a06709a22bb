// names.cpp -- what a player's name may be: well-formed UTF-8, printable, not too long.
#include "server/names.h"

#include <cstdint>

namespace server {

namespace {

constexpr size_t kMaxNameChars = 32; // characters (not bytes) of a player's name

// Decodes one UTF-8 character at s[i]; 0 bytes when it is not well-formed.
size_t utf8Char(const std::string& s, size_t i, uint32_t& cp) {
    const auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        return 0;
    }
    cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0; // overlong, out of range, or a surrogate
    }
    return len;
}

} // namespace

std::string trimSpaces(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) {
        return "";
    }
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::optional<std::string> nameProblem(const std::string& name) {
    if (name.empty()) {
        return "The name is empty.";
    }
    size_t chars = 0;
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        const size_t len = utf8Char(name, i, cp);
        if (len == 0) {
            return "The name is not valid UTF-8 text.";
        }
        // Control characters (C0, DEL, C1), and the invisible or direction-changing ones
        // that would let a name look like another or spill over the table.
        const bool control = cp < 0x20 || (cp >= 0x7f && cp < 0xa0);
        const bool format = (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
                            (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff || cp == 0xad ||
                            (cp >= 0xfff9 && cp <= 0xfffb) || (cp >= 0xe0000 && cp <= 0xe007f);
        if (control || format) {
            return "The name holds a character that is not printable.";
        }
        i += len;
        ++chars;
    }
    if (chars > kMaxNameChars) {
        return "The name is longer than " + std::to_string(kMaxNameChars) + " characters.";
    }
    return std::nullopt;
}

} // namespace server
