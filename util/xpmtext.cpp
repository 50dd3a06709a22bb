// xpmtext.cpp -- a small C lexer for the one declaration an XPM file holds.
#include "util/xpmtext.h"

#include <cstddef>

namespace {

// The largest value a C narrow-character escape (\ooo, \xhh) may denote.
constexpr unsigned kMaxCharValue = 0xFF;

// Cursor over the source text that parse drives: skipBlank moves to the next significant
// character, peek shows it, and readQuoted consumes a whole literal, handing each backslash
// sequence to readEscape. All of them share m_pos, which only moves forward. The text is held by
// reference, so it must outlive the lexer. Failing calls fill the caller's error string and leave
// the position wherever reading stopped, so parsing cannot resume after one.
class Lexer {
  public:
    explicit Lexer(const std::string& text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives '\0', so lookahead needs no bounds check of its own. A NUL inside
    // the text looks the same, which is why end tests go through atEnd.
    char peek(size_t ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }
    void advance(size_t n = 1) { m_pos += n; }
    // Line number of the current position, counted only when a message needs it.
    size_t line() const { return lineAt(m_pos); }
    size_t lineAt(size_t pos) const {
        size_t n = 1;
        for (size_t i = 0; i < pos && i < m_text.size(); ++i) {
            n += m_text[i] == '\n';
        }
        return n;
    }

    // Skips white space and comments. False when a block comment never ends.
    bool skipBlank(std::string& error) {
        for (;;) {
            if (atEnd()) {
                return true;
            }
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '\\' && (peek(1) == '\n' || (peek(1) == '\r' && peek(2) == '\n'))) {
                advance(peek(1) == '\n' ? 2 : 3); // a spliced line
            } else if (c == '/' && peek(1) == '*') {
                const size_t close = m_text.find("*/", m_pos + 2);
                if (close == std::string::npos) {
                    error = "comment opened on line " + std::to_string(line()) + " never ends";
                    return false;
                }
                m_pos = close + 2;
            } else if (c == '/' && peek(1) == '/') {
                const size_t eol = m_text.find('\n', m_pos);
                // A line comment may also end with the text, which is not an error, unlike an open
                // block comment.
                m_pos = eol == std::string::npos ? m_text.size() : eol + 1;
            } else {
                return true;
            }
        }
    }

    // Reads one quoted literal (string or character) starting at its opening quote and
    // appends its decoded content to `out`.
    bool readQuoted(std::string& out, std::string& error) {
        const char quote = peek();
        const size_t start = m_pos;
        advance();
        for (;;) {
            // Only a bare newline gets here, because one after a backslash has already been
            // consumed by readEscape. The message names the line of the opening quote.
            if (atEnd() || peek() == '\n') {
                error = "string on line " + std::to_string(lineAt(start)) + " is not closed";
                return false;
            }
            const char c = peek();
            if (c == quote) {
                advance();
                return true;
            }
            if (c != '\\') {
                out += c;
                advance();
                continue;
            }
            advance();
            if (!readEscape(out, error)) {
                return false;
            }
        }
    }

  private:
    static int digitValue(char c, int base) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        // The base filters the digit: '8' gives 8, which is -1 for octal but valid for
        // hexadecimal. A non-digit stays -1.
        return v < base ? v : -1;
    }

    // Decodes the escape whose backslash has just been consumed.
    bool readEscape(std::string& out, std::string& error) {
        const char c = peek();
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        case '\\':
        case '\'':
        case '"':
        case '?':
            out += c;
            break;
        case '\n':
            break; // a line spliced inside the literal
        case 'x': {
            advance();
            unsigned value = 0;
            int digits = 0;
            // Takes as many digits as follow, as C does: \x41 goes 4, then 4 * 16 + 1 = 65.
            // Testing the range after each digit stops \x100 at 256 and keeps a long run from
            // overflowing.
            for (int d; (d = digitValue(peek(), 16)) >= 0; advance(), ++digits) {
                value = value * 16 + static_cast<unsigned>(d);
                if (value > kMaxCharValue) {
                    error = "escape on line " + std::to_string(line()) + " is out of range";
                    return false;
                }
            }
            if (digits == 0) {
                error = "\\x without digits on line " + std::to_string(line());
                return false;
            }
            out += static_cast<char>(value);
            // The digits are already consumed, so this skips the shared advance at the bottom,
            // which would swallow the character after the escape.
            return true;
        }
        default: {
            // Also catches a backslash that ends the text, since peek then gives '\0'.
            if (digitValue(c, 8) < 0) {
                error = "unknown escape on line " + std::to_string(line());
                return false;
            }
            unsigned value = 0;
            // At most three digits belong to the escape: \1012 is 'A' (65) followed by a plain
            // '2'. Three digits reach 511 at most, so one range test after the loop is enough.
            for (int k = 0, d; k < 3 && (d = digitValue(peek(), 8)) >= 0; ++k, advance()) {
                value = value * 8 + static_cast<unsigned>(d);
            }
            if (value > kMaxCharValue) {
                error = "escape on line " + std::to_string(line()) + " is out of range";
                return false;
            }
            out += static_cast<char>(value);
            return true;
        }
        }
        advance();
        return true;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

// Appends to `strings` and may leave elements there on failure; parseXpmText does the clearing.
// Nothing after the closing brace is read.
bool parse(const std::string& text, std::vector<std::string>& strings, std::string& error) {
    Lexer lex(text);
    // Up to the brace that opens the initialiser; literals and comments before it
    // (the declaration, a header comment) may hold braces of their own.
    for (;;) {
        if (!lex.skipBlank(error)) {
            return false;
        }
        if (lex.atEnd()) {
            error = "no '{' opening an array of strings";
            return false;
        }
        if (lex.peek() == '{') {
            lex.advance();
            break;
        }
        if (lex.peek() == '"' || lex.peek() == '\'') {
            // Decoded only to get past it, yet a malformed literal here still fails the whole
            // parse.
            std::string ignored;
            if (!lex.readQuoted(ignored, error)) {
                return false;
            }
        } else {
            lex.advance();
        }
    }

    for (;;) {
        if (!lex.skipBlank(error)) {
            return false;
        }
        if (lex.atEnd()) {
            error = "the array is not closed by '}'";
            return false;
        }
        // Tested at the start of each turn, so both an empty array and a comma before the closing
        // brace are accepted.
        if (lex.peek() == '}') {
            return true;
        }
        if (lex.peek() != '"') {
            error = "element " + std::to_string(strings.size()) + " on line " +
                    std::to_string(lex.line()) + " is not a string";
            return false;
        }
        // Adjacent literals form one string, as in C.
        std::string element;
        // Blanks are skipped after each literal, so "ab" "cd" gives abcd even across lines or
        // comments, and the loop ends on the delimiter.
        while (lex.peek() == '"') {
            if (!lex.readQuoted(element, error) || !lex.skipBlank(error)) {
                return false;
            }
        }
        strings.push_back(element);
        if (lex.atEnd()) {
            error = "the array is not closed by '}'";
            return false;
        }
        // A '}' is left unconsumed for the next turn to return on.
        if (lex.peek() == ',') {
            lex.advance();
        } else if (lex.peek() != '}') {
            // The element is already stored, hence size() - 1; the message above uses size()
            // because its element is not.
            error = "expected ',' or '}' after element " + std::to_string(strings.size() - 1) +
                    " on line " + std::to_string(lex.line());
            return false;
        }
    }
}

} // namespace

bool parseXpmText(const std::string& text, std::vector<std::string>& strings, std::string* error) {
    // Must come first: parse only appends, and its messages take element numbers from the vector's
    // size.
    strings.clear();
    // A local reason lets parse write messages freely while the caller's pointer may be null; on
    // success the caller's string is untouched.
    std::string reason;
    if (!parse(text, strings, reason)) {
        strings.clear();
        if (error) {
            *error = reason;
        }
        return false;
    }
    return true;
}
