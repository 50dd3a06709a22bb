// fuzz_xpm_cursor.cpp -- fuzz target for cursorFromXPM and the XPM text reader.
//
// Every input is tried two ways: as XPM source text (parsed into the array it declares)
// and as raw strings (the bytes split at newlines). Each array goes to the bounded
// cursorFromXPM through exactly-sized heap copies, so AddressSanitizer sees any read
// past the last entry or past a string's end, and to the null-terminated overload.
// The two overloads and xpmCursorProblem must agree, and a cursor must have the
// checked shape; anything else aborts.
//
// The build always makes fuzz_xpm_cursor_driver, a bounded random-input loop that CTest
// runs for a few seconds (fuzz_xpm_cursor). With clang, it also makes a libFuzzer binary
// to run for as long as one likes:
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDODGECRATER_SANITIZE=ON
//   cmake --build build-fuzz --target fuzz_xpm_cursor_libfuzzer -j2
//   mkdir -p build-fuzz/corpus && cp tests/util/fixtures/*.xpm build-fuzz/corpus/
//   build-fuzz/fuzz/fuzz_xpm_cursor_libfuzzer -max_total_time=600 build-fuzz/corpus
// and the driver longer by hand: build/fuzz/fuzz_xpm_cursor_driver --seconds 600
#include "fuzz/fuzz_xpm_cursor.h"

#include "util/sdlglutils.h"
#include "util/xpmtext.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cursors are built by SDL's dummy video driver: in memory, no display needed, and far
// faster than asking an X server for each one.
void startVideoOnce() {
    static bool started = false;
    if (started) {
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
        std::fprintf(stderr, "fuzz_xpm_cursor: cannot start SDL video: %s\n", SDL_GetError());
        std::abort();
    }
    std::atexit(SDL_Quit);
    started = true;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_xpm_cursor: %s\n", what);
    std::abort();
}

// The strings copied into malloc blocks of their exact size, and a pointer array of
// exactly `count` entries (plus, separately, a null-terminated one).
class ExactArray {
  public:
    explicit ExactArray(const std::vector<std::string>& strings)
        : m_count(strings.size()), m_exact(std::make_unique<const char*[]>(m_count ? m_count : 1)),
          m_terminated(std::make_unique<const char*[]>(m_count + 1)) {
        for (size_t k = 0; k < m_count; ++k) {
            const size_t n = std::strlen(strings[k].c_str()) + 1;
            char* copy = static_cast<char*>(std::malloc(n));
            std::memcpy(copy, strings[k].c_str(), n);
            m_copies.emplace_back(copy, &std::free);
            m_exact[k] = copy;
            m_terminated[k] = copy;
        }
        m_terminated[m_count] = nullptr;
    }
    const char* const* exact() const { return m_exact.get(); }
    const char** terminated() const { return m_terminated.get(); }
    size_t count() const { return m_count; }

  private:
    size_t m_count;
    std::unique_ptr<const char*[]> m_exact;
    std::unique_ptr<const char*[]> m_terminated;
    std::vector<std::unique_ptr<char, decltype(&std::free)>> m_copies;
};

// Runs one array through both overloads; returns whether a cursor was made.
bool tryArray(const std::vector<std::string>& strings) {
    ExactArray xpm(strings);
    const std::string problem = xpmCursorProblem(xpm.exact(), xpm.count());
    SDL_Cursor* bounded = cursorFromXPM(xpm.exact(), xpm.count());
    SDL_Cursor* terminated = cursorFromXPM(xpm.terminated());
    if (problem.empty() != (bounded != nullptr)) {
        finding(problem.empty() ? "valid data made no cursor" : "invalid data made a cursor");
    }
    // Strings cannot hold a null entry, so the terminated array holds the same data.
    if ((bounded == nullptr) != (terminated == nullptr)) {
        finding("the two overloads disagree");
    }
    if (bounded) {
        const SDL_Cursor* c = bounded;
        if (c->area.w <= 0 || c->area.w % 8 != 0 || c->area.h <= 0 || c->hot_x < 0 ||
            c->hot_y < 0 || c->hot_x >= c->area.w || c->hot_y >= c->area.h ||
            c->area.w != terminated->area.w || c->area.h != terminated->area.h ||
            std::memcmp(c->data, terminated->data, (c->area.w / 8) * c->area.h) != 0 ||
            std::memcmp(c->mask, terminated->mask, (c->area.w / 8) * c->area.h) != 0) {
            finding("cursor shape or bits are inconsistent");
        }
    }
    SDL_FreeCursor(bounded);
    SDL_FreeCursor(terminated);
    return bounded != nullptr;
}

} // namespace

int fuzzXpmCursorInput(const uint8_t* data, size_t size) {
    startVideoOnce();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int made = 0;

    std::vector<std::string> strings;
    if (parseXpmText(bytes, strings)) {
        made += tryArray(strings);
    }

    // As raw strings: one per line (a NUL byte ends its string early, as in C).
    strings.clear();
    size_t start = 0;
    while (start <= bytes.size()) {
        const size_t end = bytes.find('\n', start);
        strings.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    made += tryArray(strings);
    return made;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzXpmCursorInput(data, size);
    return 0;
}
