// What a check judges from a recording's frames before replaying them: every pace the game's
// own pacing can make is playable (the corpus, fast and slow machines, pauses, the tick's
// wrap), a clock no played game shows is refused at the frame where it breaks, and the byte
// variants of one game have one identity while a change to the game gives another.
#include "game/frame.h"
#include "game/replayjudge.h"
#include "tests/support/replay_variants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <utility>

namespace {

using namespace replayfile;

std::vector<uint8_t> corpusBytes(const std::string& name) {
    std::ifstream in(std::string(DODGECRATER_CORPUS) + "/" + name + ".dcr", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A whole file of these frames; its digests are blank, which no judgement here reads.
Replay fileOf(const std::vector<Frame>& frames) {
    Writer w;
    Header h;
    h.gameVersion = "1.0.0";
    h.seed = 77;
    w.header(h);
    w.checkpoint(Digest{});
    for (size_t i = 0; i < frames.size(); ++i) {
        Frame f = frames[i];
        if (i + 1 == frames.size()) {
            f.input |= kQuit;
        }
        w.frame(f);
        if (w.frames() % kCheckpointFrames == 0) {
            w.checkpoint(Digest{});
        }
        if (w.pauseDue()) {
            w.pause(0);
        }
    }
    w.end(Digest{}, Ending::Escape);
    Replay r;
    std::string why;
    EXPECT_TRUE(r.read(w.bytes(), why)) << why;
    return r;
}

Frame frameAt(uint32_t heal, uint32_t end, uint16_t input = 0) {
    Frame f;
    f.input = input;
    f.tickCount = 3;
    f.ticks[0] = heal;
    f.ticks[1] = f.ticks[2] = end;
    return f;
}

// The game's loop on a clock in microseconds: each frame works `work(now)` microseconds and reads
// its heal tick halfway and its end ticks last (SDL's counter: whole milliseconds, less the
// paused time), then the pacing decides as the game does and a sleep lasts exactly what was
// asked (the least SDL_Delay gives). Every `pauseEvery` frames a pause of `pauseUs()` follows
// the frame, its time left out on whole milliseconds as setPaused does.
struct Machine {
    explicit Machine(std::function<int64_t(int64_t)> work, uint32_t startTick = 2000,
                     int pauseEvery = 0, std::function<int64_t(int64_t)> pauseUs = {})
        : work(std::move(work)), startTick(startTick), pauseEvery(pauseEvery),
          pauseUs(std::move(pauseUs)) {}
    std::function<int64_t(int64_t)> work; // given the real time, in us since the start
    uint32_t startTick;
    int pauseEvery;
    std::function<int64_t(int64_t)> pauseUs;
};

std::vector<Frame> play(const Machine& m, int frames) {
    std::vector<Frame> out;
    int64_t realUs = 0;
    uint32_t pausedMs = 0;
    int windowStart = 0;
    auto ticksAt = [&](int64_t us) { return m.startTick + static_cast<uint32_t>(us / 1000); };
    for (int i = 1; i <= frames; ++i) {
        const int64_t w = m.work(realUs);
        const uint32_t heal = ticksAt(realUs + w / 2) - pausedMs;
        realUs += w;
        const uint32_t end = ticksAt(realUs) - pausedMs;
        Frame f = frameAt(heal, end);
        const PacingDecision p = pacingDecision(static_cast<int32_t>(end), windowStart);
        if (p.newWindow) {
            windowStart = static_cast<int32_t>(end);
        } else {
            realUs += int64_t{p.delayMs} * 1000;
        }
        if (m.pauseEvery && i % m.pauseEvery == 0) {
            f.input |= static_cast<uint16_t>(1u << kPauseShift);
            const uint32_t started = ticksAt(realUs);
            realUs += m.pauseUs(realUs);
            pausedMs += ticksAt(realUs) - started;
        }
        out.push_back(f);
    }
    return out;
}

} // namespace

TEST(ReplayJudge, TheCorpusIsPlayable) {
    for (const char* name : {"heal", "hits", "pad"}) {
        Replay r;
        std::string why;
        ASSERT_TRUE(r.read(corpusBytes(name), why)) << name << ": " << why;
        const PaceJudgement j = judgePace(r);
        EXPECT_TRUE(j.playable) << name << ": " << j.why;
        // How near the corpus comes to the rules, for the record.
        std::printf("%s: %llu frames; the least a frame ended past a sleep: %lld ms; the most "
                    "frames on one tick: %d\n",
                    name, static_cast<unsigned long long>(r.frameCount()),
                    static_cast<long long>(j.leastPastSleepMs), j.mostOnOneTick);
    }
}

TEST(ReplayJudge, EveryPaceTheGamesPacingMakesIsPlayable) {
    std::mt19937_64 random(35);
    auto between = [&random](int64_t lo, int64_t hi) {
        return [&random, lo, hi](int64_t) {
            return std::uniform_int_distribution<int64_t>(lo, hi)(random);
        };
    };
    struct Case {
        const char* what;
        Machine machine;
        int frames;
    };
    const Case cases[] = {
        // A frame in 35 us: the frames pile up in each window's last millisecond.
        {"a fast machine", Machine([](int64_t) { return int64_t{35}; }), 20000},
        {"frames of 40 to 1,000 us", Machine(between(40, 1000)), 20000},
        {"the corpus' machine", Machine(between(5000, 25000)), 20000},
        {"a slow machine: frames past the window", Machine(between(31000, 90000)), 5000},
        {"pauses of every length", Machine(between(200, 20000), 2000, 40, between(1, 3000000)),
         20000},
        // Frames 1,000 and 3,000 last until 10 s before the tick reaches 2^31, where the
        // game's int reads it negative, and 2^32, where it wraps (a machine asleep for weeks):
        // the play after each goes across.
        {"across 2^31 and the 32-bit tick's wrap", Machine([&random, n = 0](int64_t now) mutable {
             ++n;
             const int64_t to = n == 1000 ? int64_t{1} << 31 : n == 3000 ? int64_t{1} << 32 : 0;
             return to ? (to - 10000 - 2000) * 1000 - now
                       : std::uniform_int_distribution<int64_t>(35, 9000)(random);
         }),
         5000},
    };
    for (const Case& c : cases) {
        const PaceJudgement j = judgePace(fileOf(play(c.machine, c.frames)));
        EXPECT_TRUE(j.playable) << c.what << ": " << j.why;
    }
}

TEST(ReplayJudge, AClockNoPlayedGameShowsIsRefusedWhereItBreaks) {
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        const char* where; // the start of the reason
    };
    std::vector<Frame> still(358000, frameAt(0, 0));
    std::vector<Frame> stuck = {frameAt(5000, 5000)};
    stuck.insert(stuck.end(), 40, frameAt(5030, 5030));
    std::vector<Frame> fast;
    for (uint32_t t = 5000; t < 6000; ++t) {
        fast.push_back(frameAt(t, t));
    }
    // A played game on a fast machine whose clock goes back 3 ms after one of its sleeps, and
    // on from there: the sleep rule's tolerance is 1 ms.
    std::mt19937_64 random(7);
    std::vector<Frame> shortened =
        play(Machine([&random](int64_t) {
                 return std::uniform_int_distribution<int64_t>(100, 600)(random);
             }),
             3000);
    size_t cut = 2000;
    while (shortened[cut].ticks[1] - shortened[cut - 1].ticks[1] < 20) {
        ++cut; // frames under a millisecond: a step this long is a sleep's
    }
    for (size_t i = cut; i < shortened.size(); ++i) {
        for (uint32_t& t : shortened[i].ticks) {
            t -= 3;
        }
    }
    const std::string cutAt = "frame " + std::to_string(cut + 1) + " ends";
    const Case cases[] = {
        {"358,000 frames of a clock that never moves", still, "frame 2 ends 0 ms after frame 1"},
        {"a clock stuck at its window's end", stuck, "frames 2 to 34 all end on one millisecond"},
        {"a millisecond a frame", fast, "frame 3 ends 1 ms after frame 2"},
        {"a sleep of 1 ms that leaves the clock where it was",
         {frameAt(5000, 5000), frameAt(5000, 5000), frameAt(5029, 5029), frameAt(5029, 5029)},
         "frame 4 ends 0 ms after frame 3, whose pacing slept 1 ms"},
        {"one sleep 3 ms short in a played game", shortened, cutAt.c_str()},
    };
    for (const Case& c : cases) {
        const PaceJudgement j = judgePace(fileOf(c.frames));
        EXPECT_FALSE(j.playable) << c.what;
        EXPECT_EQ(j.why.rfind(c.where, 0), 0u) << c.what << ": " << j.why;
    }
}

TEST(GameIdentity, ByteVariantsOfOneGameAreOneGameAndAnotherGameIsAnother) {
    std::string why;
    const auto variants = replayvariants::sameGame(corpusBytes("heal"), why);
    ASSERT_EQ(variants.size(), 8u) << why;
    std::set<std::vector<uint8_t>> files;
    std::string id;
    for (const auto& v : variants) {
        EXPECT_TRUE(files.insert(v.bytes).second) << v.what << ": the same bytes as another";
        Replay r;
        ASSERT_TRUE(r.read(v.bytes, why)) << v.what << ": " << why;
        EXPECT_TRUE(judgePace(r).playable) << v.what;
        const std::string mine = gameIdentity(r);
        EXPECT_EQ(mine.size(), 64u);
        if (id.empty()) {
            id = mine;
        }
        EXPECT_EQ(mine, id) << v.what;
    }

    // What the rules read, changed: each is another game.
    Replay heal;
    ASSERT_TRUE(heal.read(corpusBytes("heal"), why)) << why;
    const auto ending = heal.ending();
    using Edit = std::function<uint16_t(uint64_t, uint16_t, bool)>;
    const Edit keep = [](uint64_t, uint16_t in, bool) { return in; };
    struct Change {
        const char* what;
        Header header;
        Edit edit;
    };
    Header otherSeed = heal.header();
    otherSeed.seed ^= 1;
    const Change changes[] = {
        {"another seed", otherSeed, keep},
        {"an arrow held one frame longer", heal.header(),
         [](uint64_t n, uint16_t in, bool) { return n == 100 ? uint16_t(in ^ kKeyUp) : in; }},
        {"a confirmation more", heal.header(),
         [](uint64_t n, uint16_t in, bool) { return n == 50 ? uint16_t(in | kClic) : in; }},
        {"a pause more", heal.header(),
         [](uint64_t n, uint16_t in, bool) {
             return n == 60 ? uint16_t(in | (1u << kPauseShift)) : in;
         }},
    };
    for (const Change& c : changes) {
        Replay r;
        ASSERT_TRUE(r.read(replayvariants::rewrite(heal, c.header, ending, c.edit), why))
            << c.what << ": " << why;
        EXPECT_NE(gameIdentity(r), id) << c.what;
    }
    // And so is a clock a millisecond later from frame 201 on.
    std::vector<Frame> frames;
    Replay::Frames each(heal);
    Frame f;
    while (each.next(f)) {
        frames.push_back(f);
    }
    const std::string before = gameIdentity(fileOf(frames));
    for (size_t i = 200; i < frames.size(); ++i) {
        for (uint32_t& t : frames[i].ticks) {
            t += 1;
        }
    }
    EXPECT_NE(gameIdentity(fileOf(frames)), before);
}
