// XPM source text written from pictures, read back, and turned into SDL cursors.
#include "tests/support/gl_test.h"
#include "tests/support/png.h"
#include "util/sdlglutils.h"
#include "util/xpmtext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace {

// Pixel values for testgl::writeImage: 0xRRGGBBAA.
constexpr Uint32 kBlack = 0x000000FF;
constexpr Uint32 kWhite = 0xFFFFFFFF;
constexpr Uint32 kClear = 0x00000000;
// Not pure black, but every channel is below 128, so it must be written with the same character as
// black.
constexpr Uint32 kDark = 0x141E28FF; // (20, 30, 40), opaque

// Binary mode keeps the bytes as they are on disk, line endings included. A file that cannot be
// opened gives an empty string, the same as an empty file, so callers notice it only through their
// own comparisons.
std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return text;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    std::fclose(f);
    return text;
}

// The strings of the array an XPM file declares, parsed as a compiler would see them.
std::vector<std::string> xpmStrings(const std::string& path) {
    std::vector<std::string> strings;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the caller still gets whatever the parser left in
    // the vector.
    EXPECT_TRUE(parseXpmText(readFile(path), strings, &error)) << error;
    return strings;
}

// Writes a one-image XPM for `pixels` (one row per string of the result) and returns the
// pixel rows of the text written.
std::vector<std::string> pixelRows(const std::string& name, int w, int h,
                                   const std::vector<Uint32>& pixels, bool withAlpha) {
    const std::string image = testgl::writeImage(name, w, h, pixels, withAlpha);
    const std::string out = testgl::tempDir("xpm") + "/out.xpm";
    EXPECT_EQ(XPMFromImage(image.c_str(), out.c_str()), 0) << SDL_GetError();
    const std::vector<std::string> strings = xpmStrings(out);
    // The array holds one values string, three colours, h rows and one hotspot, hence 5 + h: a
    // picture one row high gives 6. Checking this first keeps the iterators below in range, and
    // the empty result makes the caller's own size check fail.
    if (strings.size() != static_cast<size_t>(5 + h)) {
        ADD_FAILURE() << "array of " << strings.size() << " strings";
        return {};
    }
    // Skips the values string and the three colour strings, and leaves the hotspot off the end.
    return std::vector<std::string>(strings.begin() + 4, strings.begin() + 4 + h);
}

// Entries copied to exactly-sized heap blocks, so that reading past the last entry or
// past a string's end is caught by AddressSanitizer.
class OwnedArray {
  public:
    // Members are initialised in the order they are declared. The pointer array gets one slot more
    // than there are entries, to hold the closing null.
    explicit OwnedArray(const std::vector<const char*>& entries)
        : m_count(entries.size()), m_array(new const char*[entries.size() + 1]) {
        for (size_t k = 0; k < entries.size(); ++k) {
            // Null entries stay null, so that tests can pass arrays with holes. strdup allocates
            // with malloc, which is why the owner frees with std::free and not with delete.
            char* copy = entries[k] ? strdup(entries[k]) : nullptr;
            m_strings.emplace_back(copy, &std::free);
            m_array[k] = copy;
        }
        m_array[entries.size()] = nullptr;
    }
    // Exactly count entries: the terminating null lives in a separate block.
    const char* const* bounded() {
        // Each call replaces the block handed out before, so an earlier pointer from bounded() is
        // dead after the next call. Use the result before asking again.
        m_exact.reset(new const char*[m_count ? m_count : 1]);
        std::copy(m_array.get(), m_array.get() + m_count, m_exact.get());
        return m_exact.get();
    }
    // Here the end is marked by the null at index m_count, for the form of cursorFromXPM that
    // takes no count.
    const char** terminated() { return m_array.get(); }
    size_t count() const { return m_count; }

  private:
    // Number of entries without the closing null; nulls among the entries themselves are counted.
    size_t m_count;
    std::unique_ptr<const char*[]> m_array;
    std::unique_ptr<const char*[]> m_exact;
    // Owns the text. Both pointer arrays only borrow from it, so they are valid no longer than
    // this object.
    std::vector<std::unique_ptr<char, decltype(&std::free)>> m_strings;
};

using CursorPtr = std::unique_ptr<SDL_Cursor, decltype(&SDL_FreeCursor)>;

CursorPtr makeCursor(const char* const* xpm, size_t count) {
    // A null cursor is fine here: unique_ptr does not call its deleter for null, and tests check
    // the pointer as a bool.
    return CursorPtr(cursorFromXPM(xpm, count), &SDL_FreeCursor);
}

std::vector<Uint8> bytes(const Uint8* p, size_t n) {
    return std::vector<Uint8>(p, p + n);
}

// Tests that load pictures or make cursors use this fixture for its window. The parser tests at
// the end need no SDL and use plain TEST.
class XpmTest : public ::testing::Test {
  protected:
    void SetUp() override { testgl::ensureWindow(); }
};

TEST_F(XpmTest, WritesTheWholeLayout) {
    // 10 x 2: black, white, transparent, then dark; the second row all white.
    std::vector<Uint32> px(20, kWhite);
    // Pixels are indexed as y * 10 + x, so 0 to 9 are the top row. Index 1 is left white, which
    // makes the row black, white, clear and seven dark.
    px[0] = kBlack;
    px[2] = kClear;
    for (int k = 3; k < 10; ++k) {
        px[static_cast<size_t>(k)] = kDark;
    }
    const std::string image = testgl::writeImage("layout", 10, 2, px, true);
    const std::string out = testgl::tempDir("xpm") + "/layout.xpm";
    ASSERT_EQ(XPMFromImage(image.c_str(), out.c_str()), 0) << SDL_GetError();
    // The declared name is the whole path up to its first full stop, slashes included. The width
    // of 10 is declared as 16, so both rows in the expected text end in six spaces of padding.
    const std::string name = image.substr(0, image.find('.'));
    const std::string expected = "const char *" + name +
                                 "[] =\n"
                                 "\t{\n"
                                 "\t\t/* width height num_colors chars_per_pixel */\n"
                                 "\t\t\" 16 2 3 1 \",\n"
                                 "\t\t/* colors */\n"
                                 "\t\t\"X c #000000\",\n"
                                 "\t\t\". c #ffffff\",\n"
                                 "\t\t\"  c None\",\n"
                                 "\t\t/* pixels */\n"
                                 "\t\t\"X. XXXXXXX      \",\n"
                                 "\t\t\"..........      \",\n"
                                 "\t\t\"0,0\"\n"
                                 "\t};\n";
    EXPECT_EQ(readFile(out), expected);
}

TEST_F(XpmTest, WidthIsRoundedUpToWholeBytesWithSpaces) {
    const struct {
        int imageWidth;
        int declaredWidth;
    } cases[] = {{1, 8}, {8, 8}, {9, 16}, {10, 16}, {16, 16}};
    // Widths 8 and 16 are already multiples of 8 and must stay as they are, while 9 is the first
    // to need a second byte. The pictures are solid black, so a space in a row can only be
    // padding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imageWidth);
        const std::vector<std::string> rows =
            pixelRows("wide", c.imageWidth, 1, std::vector<Uint32>(c.imageWidth, kBlack), true);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0],
                  std::string(static_cast<size_t>(c.imageWidth), 'X') +
                      std::string(static_cast<size_t>(c.declaredWidth - c.imageWidth), ' '));
    }
}

TEST_F(XpmTest, PixelCharacterFollowsAlphaAndBrightness) {
    const struct {
        Uint32 rgba;
        char expected;
    } cases[] = {
        {0xFFFFFF7F, ' '},                    // alpha 127: transparent whatever the colour
        {0x0000007F, ' '}, {0xFFFFFF80, '.'}, // alpha 128: opaque
        {0x00000080, 'X'}, {0x7F7F7FFF, 'X'}, // every channel below 128: black
        {0x800000FF, '.'},                    // any channel at 128: white
        {0x008000FF, '.'}, {0x000080FF, '.'}, {0x000000FF, 'X'},
    };
    std::vector<Uint32> px;
    std::string expected;
    for (const auto& c : cases) {
        px.push_back(c.rgba);
        expected += c.expected;
    }
    // Nine cases make a picture 9 wide, declared as 16, so seven spaces follow. With more than 16
    // cases this unsigned subtraction would wrap around, and the padded width would have to grow.
    expected.append(16 - expected.size(), ' ');
    const std::vector<std::string> rows =
        pixelRows("chars", static_cast<int>(px.size()), 1, px, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], expected);
}

TEST_F(XpmTest, PicturesWithoutAlphaAreOpaqueAndColourKeysTransparent) {
    // A 24-bit picture: no alpha channel at all.
    const std::vector<std::string> rows =
        pixelRows("opaque", 3, 1, {0x7F7F7F00, 0x00008000, 0x00000000}, false);
    ASSERT_EQ(rows.size(), 1u);
    // The values passed have an alpha byte of 00, yet no pixel may become a space: without an
    // alpha channel only the colour counts. 7F7F7F is black, 008000 has a channel at 128 and is
    // white, and five spaces pad 3 to 8.
    EXPECT_EQ(rows[0], "X.X     ");

    // A palette picture whose second colour is the transparent key.
    const std::string dir = testgl::tempDir("xpm");
    const std::string image = dir + "/keyed.png";
    // Index 1 is white with alpha 0, so the middle pixel must come out as a space and not as the
    // '.' its colour alone would give.
    const std::vector<unsigned char> png =
        testpng::encodePalette(3, 1, {0, 1, 0}, {0x000000, 0xFFFFFF}, {255, 0});
    FILE* f = std::fopen(image.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    ASSERT_EQ(XPMFromImage(image.c_str(), (dir + "/out.txt").c_str()), 0) << SDL_GetError();
    const std::vector<std::string> strings = xpmStrings(dir + "/out.txt");
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[4], "X X     ");
}

TEST_F(XpmTest, VariableNameIsThePathUpToItsFirstFullStop) {
    // BMP files are recognised by their content, so a name without an extension loads.
    const std::string dir = testgl::tempDir("xpmname");
    ASSERT_EQ(mkdir((dir + "/v1.2").c_str(), 0777), 0);
    // The last mask is 0, so the surface has no alpha channel. Its pixels do not matter, as only
    // the declaration line is compared.
    SDL_Surface* s = SDL_CreateRGBSurface(0, 8, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_TRUE(s);
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {dir + "/arrow.bmp", dir + "/arrow"},
        {dir + "/arrow", dir + "/arrow"},
        {dir + "/arrow.cursor.bmp", dir + "/arrow"},
        {dir + "/v1.2/arrow.bmp", dir + "/v1"},
    };
    // The last case has its first full stop in a folder name, so the name is cut there and ends in
    // /v1. The expected names hold only while the temporary folder's own path has no full stop in
    // it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(SDL_SaveBMP(s, c.path.c_str()), 0);
        const std::string out = dir + "/out.xpm";
        ASSERT_EQ(XPMFromImage(c.path.c_str(), out.c_str()), 0) << SDL_GetError();
        const std::string text = readFile(out);
        // Compares the first line alone; if the text had no newline, find would return npos and
        // substr would give all of it.
        EXPECT_EQ(text.substr(0, text.find('\n')), "const char *" + c.name + "[] =");
    }
    SDL_FreeSurface(s);
}

TEST_F(XpmTest, FailuresLeaveNoFileBehind) {
    const std::string image =
        testgl::writeImage("fail", 8, 1, std::vector<Uint32>(8, kWhite), true);
    const std::string dir = testgl::tempDir("xpmfail");
    ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0777), 0);
    const std::string existing = dir + "/existing.xpm";
    FILE* f = std::fopen(existing.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("keep me", f);
    std::fclose(f);
    // Taken after the setup and before the first failing call, so that a file added or removed by
    // any case shows up as a difference.
    const std::set<std::string> before = testgl::listDir(dir);

    const struct {
        const char* what;
        std::string image;
        std::string out;
    } cases[] = {
        {"missing picture", dir + "/no-such.tga", dir + "/a.xpm"},
        {"not a picture", existing, dir + "/a.xpm"},
        {"missing picture, existing output", dir + "/no-such.tga", existing},
        {"missing folder", image, dir + "/no/such/folder/a.xpm"},
        {"output is a folder", image, dir + "/taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With a missing picture and an existing output, the old content must survive, so the
        // output may not be truncated before the picture has loaded. The same file also serves as
        // the input that is not a picture.
        EXPECT_EQ(XPMFromImage(c.image.c_str(), c.out.c_str()), -1);
        EXPECT_EQ(testgl::listDir(dir), before);
        EXPECT_TRUE(testgl::listDir(dir + "/taken").empty());
        EXPECT_EQ(readFile(existing), "keep me");
    }
}

TEST_F(XpmTest, WrittenTextReadBackMakesTheCursor) {
    // 10 x 3: alternating black and white, a transparent row, a dark row.
    std::vector<Uint32> px(30, kClear);
    for (int x = 0; x < 10; ++x) {
        px[static_cast<size_t>(x)] = x % 2 ? kWhite : kBlack;
        px[static_cast<size_t>(20 + x)] = kDark;
    }
    const std::string image = testgl::writeImage("trip", 10, 3, px, true);
    const std::string out = testgl::tempDir("xpm") + "/trip.xpm";
    ASSERT_EQ(XPMFromImage(image.c_str(), out.c_str()), 0) << SDL_GetError();
    std::vector<const char*> entries;
    const std::vector<std::string> strings = xpmStrings(out);
    // These pointers borrow from the strings vector, which must not change or go away before
    // OwnedArray has copied the text.
    for (const std::string& s : strings) {
        entries.push_back(s.c_str());
    }
    OwnedArray xpm(entries);

    // The width is padded to 16, so each row takes two bytes. Row 0 is X.X.X.X. or 10101010 =
    // 0xAA, then X. and six spaces, 10000000 = 0x80. A data bit is set for X only; a mask bit is
    // set for X and for '.', which gives 0xFF, 0xC0. The clear row is zero in both.
    const std::vector<Uint8> data = {0xAA, 0x80, 0x00, 0x00, 0xFF, 0xC0};
    const std::vector<Uint8> mask = {0xFF, 0xC0, 0x00, 0x00, 0xFF, 0xC0};
    // The same data goes through both forms, one ended by the count and one by the null entry, and
    // must give equal cursors.
    CursorPtr bounded = makeCursor(xpm.bounded(), xpm.count());
    CursorPtr terminated(cursorFromXPM(xpm.terminated()), &SDL_FreeCursor);
    for (SDL_Cursor* c : {bounded.get(), terminated.get()}) {
        ASSERT_TRUE(c) << SDL_GetError();
        // The padded width, not the picture's 10.
        EXPECT_EQ(c->area.w, 16);
        EXPECT_EQ(c->area.h, 3);
        EXPECT_EQ(c->hot_x, 0);
        EXPECT_EQ(c->hot_y, 0);
        EXPECT_EQ(bytes(c->data, data.size()), data);
        EXPECT_EQ(bytes(c->mask, mask.size()), mask);
    }
}

TEST_F(XpmTest, BitsRunFromTheMostSignificantAndHotspotIsRead) {
    OwnedArray one({" 8 1 3 1 ", "X c #000000", ". c #ffffff", "  c None", "X.      ", "0,0"});
    CursorPtr c = makeCursor(one.bounded(), one.count());
    ASSERT_TRUE(c) << SDL_GetError();
    // The leftmost pixel is bit 7. In "X." only the X sets a data bit, 10000000, while both
    // characters set mask bits, 11000000.
    EXPECT_EQ(c->data[0], 0x80);
    EXPECT_EQ(c->mask[0], 0xC0);

    // Rows longer than the width are fine; the colour strings are not read.
    OwnedArray two({"16 2", "", "", "", "       X.       extra", "X.............XX", "3,1"});
    c = makeCursor(two.bounded(), two.count());
    ASSERT_TRUE(c) << SDL_GetError();
    EXPECT_EQ(c->area.w, 16);
    EXPECT_EQ(c->area.h, 2);
    EXPECT_EQ(c->hot_x, 3);
    EXPECT_EQ(c->hot_y, 1);
    EXPECT_EQ(bytes(c->data, 4), (std::vector<Uint8>{0x01, 0x00, 0x80, 0x03}));
    EXPECT_EQ(bytes(c->mask, 4), (std::vector<Uint8>{0x01, 0x80, 0xFF, 0xFF}));
}

TEST_F(XpmTest, MalformedDataMakesNoCursor) {
    // A valid row for width 8, so that the cases which use it fail for the reason they name.
    const char* const row = "XXXXXXXX";
    // Entry 0 holds the values, 1 to 3 the colours, 4 onward the rows, and 4 + height the hotspot.
    // So "8 2" with four entries lacks row 0, and with five lacks row 1. 2048 is a multiple of 8,
    // which leaves only the size limit to refuse it. With a size of 8 x 1 the hotspot must be 0 to
    // 7 across and 0 down, so 8,0 and 0,1 are just outside.
    const struct {
        const char* what;
        std::vector<const char*> entries;
        const char* reason; // a piece of what xpmCursorProblem says
    } cases[] = {
        {"empty array", {}, "values string is missing"},
        {"null values", {nullptr, "", "", "", row, "0,0"}, "values string is missing"},
        {"empty values", {"", "", "", "", row, "0,0"}, "width and a height"},
        {"words", {"eight one", "", "", "", row, "0,0"}, "width and a height"},
        {"no height", {" 8 ", "", "", "", row, "0,0"}, "width and a height"},
        {"overflow", {"99999999999 1", "", "", "", row, "0,0"}, "width and a height"},
        {"width 10", {"10 1", "", "", "", "XXXXXXXXXX", "0,0"}, "multiple of 8"},
        {"width 0", {"0 1", "", "", "", row, "0,0"}, "multiple of 8"},
        {"width -8", {"-8 1", "", "", "", row, "0,0"}, "multiple of 8"},
        {"height 0", {"8 0", "", "", "", "0,0"}, "height 0"},
        {"height -1", {"8 -1", "", "", "", "0,0"}, "height -1"},
        {"too wide", {"2048 1", "", "", "", row, "0,0"}, "limit"},
        {"too tall", {"8 100000", "", "", "", row, "0,0"}, "limit"},
        {"no rows", {"8 2", "", "", ""}, "row 0 is missing"},
        {"row missing", {"8 2", "", "", "", row}, "row 1 is missing"},
        {"null row", {"8 2", "", "", "", nullptr, row, "0,0"}, "row 0 is missing"},
        {"short row", {"8 2", "", "", "", row, "XXXXXXX", "0,0"}, "row 1 has 7"},
        {"no hotspot", {"8 1", "", "", "", row}, "hotspot string is missing"},
        {"null hotspot", {"8 1", "", "", "", row, nullptr}, "hotspot string is missing"},
        {"empty hotspot", {"8 1", "", "", "", row, ""}, "two numbers"},
        {"one number", {"8 1", "", "", "", row, "0"}, "two numbers"},
        {"semicolon", {"8 1", "", "", "", row, "0;0"}, "two numbers"},
        {"letters", {"8 1", "", "", "", row, "a,b"}, "two numbers"},
        {"trailing text", {"8 1", "", "", "", row, "0,0 x"}, "two numbers"},
        {"hotspot right", {"8 1", "", "", "", row, "8,0"}, "outside"},
        {"hotspot below", {"8 1", "", "", "", row, "0,1"}, "outside"},
        {"hotspot negative", {"8 1", "", "", "", row, "-1,0"}, "outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedArray xpm(c.entries);
        EXPECT_FALSE(makeCursor(xpm.bounded(), xpm.count()));
        // Checks that the data was refused for the intended defect and not for another one. Only a
        // fragment is searched for, so the rest of the wording may change; changing the fragment
        // itself means updating the table.
        EXPECT_NE(xpmCursorProblem(xpm.bounded(), xpm.count()).find(c.reason), std::string::npos)
            << xpmCursorProblem(xpm.bounded(), xpm.count());
        // The same data ended by a null entry, as a program's own array would be.
        CursorPtr terminated(cursorFromXPM(xpm.terminated()), &SDL_FreeCursor);
        // In the cases with a null among the entries, that null comes before the closing one, and
        // this form too must give no cursor.
        EXPECT_FALSE(terminated);
    }
}

TEST(XpmText, ReadsTheArrayAsACompilerWould) {
    // The first case hides a brace in a comment and a later one hides it in a string, so the
    // array's start cannot be found by a plain search for '{'. In the escapes case \x41 is
    // hexadecimal 65, A, and \102 is octal for 66, B. An empty array is valid text here, though no
    // cursor can be made from it.
    const struct {
        const char* what;
        const char* text;
        std::vector<std::string> strings;
    } cases[] = {
        {"comments and a trailing comma",
         "/* XPM */ // {not this}\nstatic char *a[] = {\n/* w h */ \"8 1\", // row\n\"X\",\n};",
         {"8 1", "X"}},
        {"adjacent literals join", "x[] = { \"ab\" /* gap */ \"cd\", \"e\" }", {"abcd", "e"}},
        {"escapes", "x[] = {\"\\\"\\\\\\t\\x41\\102\\n\"}", {"\"\\\tAB\n"}},
        {"brace inside a string before the array", "char *s = \"{\"; x[] = {\"a\"}", {"a"}},
        {"empty array", "x[] = { }", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> strings;
        std::string error;
        EXPECT_TRUE(parseXpmText(c.text, strings, &error)) << error;
        EXPECT_EQ(strings, c.strings);
    }
}

TEST(XpmText, RejectsWhatIsNotAnArrayOfStrings) {
    // Elements are numbered from 0, so NULL after "a" is element 1, and so is the gap between two
    // commas. Escapes must fit in one byte: \x100 is 256 and \777 is 511, both above 255. Braces
    // inside an open comment or an unclosed string do not count as part of the array.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "no '{'"},
        {"x[] = \"a\", \"b\"", "no '{'"},
        {"x[] = {\"a\", \"b\"", "not closed by '}'"},
        {"x[] = {\"a\", NULL}", "element 1"},
        {"x[] = {\"a\" \"b\" 3}", "expected ','"},
        {"x[] = {\"a\",, \"b\"}", "element 1"},
        {"x[] = {\"unterminated}", "is not closed"},
        {"x[] = {\"line\nbreak\"}", "is not closed"},
        {"/* never closed { \"a\" }", "never ends"},
        {"x[] = {\"\\q\"}", "unknown escape"},
        {"x[] = {\"\\x100\"}", "out of range"},
        {"x[] = {\"\\777\"}", "out of range"},
        {"x[] = {\"\\x\"}", "without digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with an entry so that the check for an empty vector proves a failed parse clears
        // it, including text such as {"a", NULL} where one string was already read.
        std::vector<std::string> strings{"left over"};
        std::string error;
        EXPECT_FALSE(parseXpmText(c.text, strings, &error));
        EXPECT_TRUE(strings.empty());
        // The message must name the actual problem; matching a fragment leaves room for positions
        // or other detail around it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
