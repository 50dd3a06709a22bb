// names.cpp -- what a player's name may be: well-formed UTF-8 in NFC, visible, with no
// invisible or format characters, few marks on a letter, narrow enough for the board's
// column; and its confusable skeleton. ICU gives the character properties, the normaliser
// and the skeletons, so that they follow Unicode's data rather than lists of our own.
#include "server/names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace server {

namespace {

constexpr size_t kMaxNameChars = 32;    // characters (code points) of the NFC name
constexpr int kMaxNameColumns = 32;     // columns: 1 a character, 2 an East Asian wide one
constexpr int kMaxMarksPerLetter = 2;   // combining marks in a row on one letter
constexpr size_t kMaxGivenBytes = 1024; // bytes looked at before any of them is decoded
constexpr int kCuneiformColumns = 3;    // a cuneiform sign draws about three columns wide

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

bool wellFormed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t len = utf8Char(s, i, cp);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

// Characters that show as nothing without being default-ignorable (or that some versions of
// Unicode did not call so): the Hangul fillers, the blank braille pattern, the Mongolian
// vowel separator, the musical null notehead and the Khitan filler.
bool blankLooking(UChar32 c) {
    switch (c) {
    case 0x115f:
    case 0x1160:
    case 0x180e:
    case 0x2800:
    case 0x3164:
    case 0xffa0:
    case 0x1d159:
    case 0x16fe4:
        return true;
    default:
        return false;
    }
}

// Characters whose one glyph spans a phrase or several ems (the Arabic ligatures of whole
// phrases, the two- and three-em dashes, the widest cuneiform sign): no count of columns
// makes them fit a name's cell, so they are refused.
bool drawsVeryWide(UChar32 c) {
    return c == 0xfdfa || c == 0xfdfb || (c >= 0xfdfd && c <= 0xfdff) || c == 0x2e3a ||
           c == 0x2e3b || c == 0x1242b;
}

bool variationSelector(UChar32 c) {
    return (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
}

bool isMark(int8_t type) {
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK;
}

// Letters, digits, punctuation and symbols: what leaves ink on the page.
bool isVisible(int8_t type) {
    const uint32_t mask = U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
    return (U_MASK(type) & mask) != 0;
}

// Columns the character takes in the board's name cell.
int columnsOf(UChar32 c, int8_t type) {
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) {
        return 0;
    }
    if (c >= 0x12000 && c <= 0x1254f) {
        return kCuneiformColumns;
    }
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

struct SpoofCloser {
    void operator()(USpoofChecker* sc) const { uspoof_close(sc); }
};

// One checker for every thread: ICU's skeleton function only reads it.
const USpoofChecker& spoofChecker() {
    static const std::unique_ptr<USpoofChecker, SpoofCloser> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, SpoofCloser> sc(uspoof_open(&status));
        if (U_FAILURE(status) || !sc) {
            throw std::runtime_error(std::string("ICU's spoof checker cannot start: ") +
                                     u_errorName(status));
        }
        return sc;
    }();
    return *checker;
}

} // namespace

std::string trimSpaces(const std::string& s) {
    if (!wellFormed(s)) {
        return s;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (!u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string normalName(const std::string& given) {
    if (given.size() > kMaxGivenBytes || !wellFormed(given)) {
        return given;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU's normaliser cannot start: ") +
                                 u_errorName(status));
    }
    const icu::UnicodeString composed =
        nfc->normalize(icu::UnicodeString::fromUTF8(trimSpaces(given)), status);
    if (U_FAILURE(status)) {
        return given;
    }
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::optional<std::string> nameProblem(const std::string& name) {
    if (name.empty()) {
        return "The name is empty.";
    }
    if (name.size() > kMaxGivenBytes || !wellFormed(name)) {
        return name.size() > kMaxGivenBytes
                   ? "The name is longer than " + std::to_string(kMaxNameChars) + " characters."
                   : "The name is not valid UTF-8 text.";
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = static_cast<int32_t>(name.size());
    size_t chars = 0;
    int columns = 0;
    int marks = 0;
    bool visible = false;
    bool afterGraphic = false; // the previous character leaves ink (a selector may follow)
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        ++chars;
        const auto type = static_cast<int8_t>(u_charType(c));
        // A variation selector picks the look of the character before it (an emoji's
        // colour): fine there, invisible anywhere else.
        if (variationSelector(c) && afterGraphic) {
            afterGraphic = false;
            continue;
        }
        // Controls, format characters (direction marks and overrides, joiners, U+061C...),
        // line and paragraph separators, private and unassigned code points, and the
        // characters that draw nothing: a name holding them can pass for another, or for
        // no name at all.
        const uint32_t refused = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                                 U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
        if ((U_MASK(type) & refused) != 0 ||
            u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || blankLooking(c)) {
            return "The name holds a character that is invisible or not printable.";
        }
        if (drawsVeryWide(c)) {
            return "The name holds a character too wide for the board.";
        }
        if (isMark(type)) {
            if (chars == 1) {
                return "The name begins with an accent that belongs to no letter.";
            }
            if (++marks > kMaxMarksPerLetter) {
                return "The name has more than " + std::to_string(kMaxMarksPerLetter) +
                       " accents on one letter.";
            }
        } else {
            marks = 0;
        }
        visible = visible || isVisible(type);
        afterGraphic = isVisible(type) || isMark(type);
        columns += columnsOf(c, type);
    }
    if (chars > kMaxNameChars) {
        return "The name is longer than " + std::to_string(kMaxNameChars) + " characters.";
    }
    if (!visible) {
        return "The name has no visible character.";
    }
    if (columns > kMaxNameColumns) {
        return "The name is too wide for the board (wide characters count twice, at most " +
               std::to_string(kMaxNameColumns) + " columns).";
    }
    return std::nullopt;
}

std::string nameSkeleton(const std::string& name) {
    std::string out(4 * name.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = uspoof_getSkeletonUTF8(&spoofChecker(), 0, name.data(),
                                                 static_cast<int32_t>(name.size()), out.data(),
                                                 static_cast<int32_t>(out.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("ICU cannot take the name's skeleton: ") +
                                     u_errorName(status));
        }
        out.resize(static_cast<size_t>(n));
        return out;
    }
    throw std::runtime_error("ICU cannot take the name's skeleton");
}

} // namespace server
