// fuzz_font.cpp -- fuzz target for the font build: FreeType reading a font file from memory
// and every glyph of it made into texels as the game's font makes them, at the game's size.
//
// A built font has a glyph for each of the 256 codes, each within the size limit (four times
// the pixel size: 197 pixels at 37 points) with its texels filling exactly its power-of-two
// texture, and no advance beyond the limit. With clang, a libFuzzer build runs it for as
// long as one likes; fuzz_font_driver runs it for a few seconds in the tests.
#include "fuzz/fuzz_target.h"
#include "text/polices.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kGameSize = 37;
constexpr int kLimit = 4 * kGameSize * 96 / 72;
long long g_accepted = 0;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_font: %s\n", what);
    std::abort();
}

} // namespace

const char* fuzzTargetName() {
    return "font";
}

long long fuzzTargetAccepted() {
    return g_accepted;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<GlyphImage> glyphs;
    if (!buildGlyphImages(data, size, kGameSize, glyphs)) {
        return 0;
    }
    if (glyphs.size() != 256) {
        finding("a built font without a glyph for every code");
    }
    for (const GlyphImage& g : glyphs) {
        if (g.width < 0 || g.rows < 0 || g.width > kLimit || g.rows > kLimit ||
            g.texW != NextPow2(g.width) || g.texH != NextPow2(g.rows) ||
            g.texels.size() != 2 * static_cast<size_t>(g.texW) * g.texH) {
            finding("a glyph beyond the limit, or texels that do not fill its texture");
        }
        if (g.advance > kLimit) {
            finding("an advance beyond the limit");
        }
    }
    ++g_accepted;
    return 0;
}
