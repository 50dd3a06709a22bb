// The replay file: what the writer writes the reader gives back, bytes as the format lays
// them out, and the files the reader refuses, each with its one-line reason.
#include "game/replayfile.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace replayfile;

// Bytes laid out by hand, record by record, as docs/replay-format.md gives them: an
// encoding of the format independent of Writer.
struct Bytes {
    // Grows only at its end, so the order of the calls in a chain is the order of the bytes in the
    // file.
    std::vector<uint8_t> b;

    // Each value keeps only its low 8 bits. The return is a reference to the same object, so a
    // chain begun on a temporary has to be copied or used up within its own statement, as the
    // tests here do.
    Bytes& raw(std::initializer_list<int> bytes) {
        for (int v : bytes) {
            b.push_back(static_cast<uint8_t>(v));
        }
        return *this;
    }
    // Low byte first: format 3 goes out as 3, 0. The value has to fit in 16 bits, since higher
    // bits would be lost in the cast to a byte.
    Bytes& u16(unsigned v) { return raw({int(v & 0xff), int(v >> 8)}); }
    Bytes& u32(uint32_t v) {
        return raw({int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff), int(v >> 24)});
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 1234 leaves 0x52 in
    // its low seven bits and 9 above them, so it goes out as 0xD2, 0x09. The test comes after the
    // write so that 0 still takes one byte. This is the shortest form there is; the cases that
    // need a padded number spell its bytes out with raw.
    Bytes& varint(uint64_t v) {
        do {
            const int low = static_cast<int>(v & 0x7f);
            v >>= 7;
            raw({v ? low | 0x80 : low});
        } while (v);
        return *this;
    }
    // The game version goes out as one length byte and then its characters, with no terminator.
    // Nothing is checked here, so that a test can lay out a version, length or mode the reader
    // must refuse. With the defaults a header takes 8 + 2 + 1 + 5 + 4 + 1 = 21 bytes.
    Bytes& header(unsigned version = 1, const std::string& game = "1.0.0", uint32_t seed = 1234,
                  int mode = 0) {
        raw({'D', 'C', 'R', 'E', 'P', 'L', 'A', 'Y'}).u16(version);
        raw({static_cast<int>(game.size())});
        for (char c : game) {
            raw({static_cast<unsigned char>(c)});
        }
        return u32(seed).raw({mode});
    }
    // The steps are differences from the tick before, and the very first one in a file counts from
    // zero. A frame of four steps needs kTintTick put into its input by the caller, since nothing
    // here adds it. Steps are 64 bits wide so that a test can write one too large for the tick
    // counter.
    Bytes& frame(unsigned input, std::initializer_list<uint64_t> steps) {
        raw({'F'}).u16(input);
        for (uint64_t s : steps) {
            varint(s);
        }
        return *this;
    }
    // A digest whose parts are all `fill`, with the lives and scores given.
    Bytes& digest(int type, uint64_t frame, int lives = 3, int32_t score = 0, uint32_t fill = 0) {
        // The score passes through uint32_t so that a negative one goes out as its two's
        // complement bytes, which the negative score case needs. The zero after it stands where
        // the final score goes, which filled() leaves at its default too.
        raw({type}).varint(frame).raw({lives}).u32(static_cast<uint32_t>(score)).u32(0);
        // The 3 are the cube, the pickup and the clocks; a part added to the digest has to be
        // counted here as well, or the hand-made files no longer match the format.
        for (int i = 0; i < 3 + kDigestRockets + kDigestPools; ++i) {
            u32(fill);
        }
        return *this;
    }
    // The digest of frame 0, which has to stand between the header and the first frame.
    Bytes& start() { return digest('C', 0); }
    // Each frame moves the clock on by 16 + 1 + 0 = 17 ms. At the start of a file the first 16
    // only sets the starting tick, so n frames there make 17n - 16 ms of play. No digest is added,
    // so a run past 30 frames has to be split by the caller.
    Bytes& frames(int n, unsigned input = 0) {
        for (int i = 0; i < n; ++i) {
            frame(input, {16, 1, 0});
        }
        return *this;
    }
};

// Must give the same digest that Bytes::digest lays out for the same arguments, since the layout
// test compares the two byte for byte.
Digest filled(uint32_t fill, int lives = 3, int32_t score = 0) {
    Digest d;
    d.lives = static_cast<uint8_t>(lives);
    d.score = score;
    d.cube = d.pickup = d.clocks = fill;
    for (uint32_t& r : d.rockets) {
        r = fill;
    }
    for (uint32_t& p : d.particles) {
        p = fill;
    }
    return d;
}

// Leaves out read's third argument, so a file without its end record is refused; the tests that
// want a cut file accepted call read themselves with true.
bool readOk(const std::vector<uint8_t>& bytes, Replay& r, std::string& why) {
    return r.read(bytes, why);
}

TEST(ReplayFile, WriterAndReaderAgree) {
    // A tick counter near its wrap and past 2^31, every input bit, four-tick frames,
    // and frame counts on either side of a checkpoint.
    for (int count : {0, 1, 29, 30, 31, 60, 95}) {
        SCOPED_TRACE(count);
        // The order of calls is the order of records the reader insists on: header, digest of the
        // start, then for each frame the frame, its digest if one is due and its pause length if
        // one is due, and last the end.
        Writer w;
        Header h;
        h.gameVersion = "9.8.7-test";
        h.seed = 0xdeadbeef;
        h.fullScreen = true;
        w.header(h);
        w.checkpoint(filled(1));
        std::vector<Frame> played;
        std::vector<Digest> digests = {filled(1)};
        std::vector<uint64_t> pauses;
        uint64_t span = 0; // the ticks' steps after the first tick
        uint32_t tick = 500;
        for (int i = 0; i < count; ++i) {
            Frame f;
            // The multiplication wraps in 32 bits and gives each frame a different mix of the low
            // 15 bits. kTintTick is left out because the writer sets it itself from the tick
            // count.
            f.input = static_cast<uint16_t>((i * 2654435761u) & 0x7fff & ~kTintTick);
            // The reader refuses a frame that says where a confirmation came from without having
            // one, so the three source bits go when kClic is not set.
            if (!(f.input & kClic)) {
                f.input &= static_cast<uint16_t>(~(kClicByEnter | kClicByMouse | kClicByPad));
            }
            // The reader refuses any frame after one that quit, so the scattered bit is cleared
            // everywhere and set on the last frame alone.
            f.input &= static_cast<uint16_t>(~kQuit);
            if (i + 1 == count) {
                f.input |= kQuit;
            }
            f.tickCount = i % 3 == 0 ? 4 : 3;
            for (int t = 0; t < f.tickCount; ++t) {
                // The first tick of a frame comes 16 to 22 ms after the last one of the frame
                // before; the others add 1 ms each in odd frames and nothing in even ones, so
                // steps of zero are covered too.
                tick += static_cast<uint32_t>(t == 0 ? 16 + i % 7 : i % 2);
                f.ticks[t] = tick;
            }
            // Both frames have three ticks, so only the third one jumps. The counter starts at
            // 500, so the first jump of 2^31 - 1 carries it past 2^31 and the second past 2^32.
            // Storing the result in tick lets the following frames go on from there.
            if (i == 5 || i == 20) {
                // The longest step a tick can take, twice: past 2^31, then past the wrap.
                tick = f.ticks[f.tickCount - 2] + 0x7fffffffu;
                f.ticks[f.tickCount - 1] = tick;
            }
            for (int t = 0; t < f.tickCount; ++t) {
                // The file's first tick is measured against itself and adds nothing, because play
                // is counted from that tick and not from zero.
                const uint32_t before = t > 0 ? f.ticks[t - 1]
                                        : played.empty()
                                            ? f.ticks[0]
                                            : played.back().ticks[played.back().tickCount - 1];
                // The difference is taken in 32 bits so that it stays right when the counter wraps
                // between two ticks. The sum needs 64: the two long steps alone make 4294967294,
                // and the ordinary ones carry it past 2^32.
                span += static_cast<uint32_t>(f.ticks[t] - before);
            }
            w.frame(f);
            played.push_back(f);
            // The digest has to go in before the pause length, as the reader refuses a pause
            // record that comes ahead of a digest due. The lives go from 0 to 3, the most the
            // reader takes being 3.
            if (w.checkpointDue()) {
                digests.push_back(filled(static_cast<uint32_t>(100 + i), i % 4, i));
                w.checkpoint(digests.back());
            }
            if (pauseCause(f.input) != PauseCause::None) {
                ASSERT_TRUE(w.pauseDue());
                pauses.push_back(static_cast<uint64_t>(i) * 100003u);
                w.pause(pauses.back());
            }
        }
        // The end record carries a digest of its own even when a checkpoint was just written: with
        // 30 frames the list is start, frame 30 and frame 30 again.
        digests.push_back(filled(2, 0, 77));
        w.end(digests.back(), Ending::Hangup);

        Replay r;
        std::string why;
        ASSERT_TRUE(r.read(w.bytes(), why)) << why;
        EXPECT_EQ(r.header().gameVersion, "9.8.7-test");
        EXPECT_EQ(r.header().seed, 0xdeadbeefu);
        EXPECT_TRUE(r.header().fullScreen);
        EXPECT_EQ(r.header().formatVersion, kFormatVersion);
        EXPECT_EQ(r.ending(), Ending::Hangup);
        EXPECT_EQ(r.frameCount(), static_cast<uint64_t>(count));
        EXPECT_EQ(r.pauses(), pauses);
        EXPECT_EQ(r.pauseMs(), std::accumulate(pauses.begin(), pauses.end(), uint64_t{0}));
        EXPECT_FALSE(r.pauseOpen());
        EXPECT_EQ(r.recordedPlayMs(), span);
        ASSERT_EQ(r.checkpoints().size(), digests.size());
        for (size_t k = 0; k < digests.size(); ++k) {
            EXPECT_EQ(r.checkpoints()[k].digest, digests[k]) << k;
            // Checkpoint k stands at frame 30k, save for the last, which belongs to the end
            // record: 95 frames give 0, 30, 60, 90 and 95.
            EXPECT_EQ(r.checkpoints()[k].frame,
                      k + 1 == digests.size() ? static_cast<uint64_t>(count) : 30 * k);
        }
        Replay::Frames frames(r);
        Frame f;
        for (const Frame& want : played) {
            ASSERT_TRUE(frames.next(f));
            // The bit comes back although the frame handed to the writer did not have it, and it
            // is what tells the reader to expect a fourth tick.
            EXPECT_EQ(f.input, want.input | (want.tickCount == 4 ? kTintTick : 0));
            ASSERT_EQ(f.tickCount, want.tickCount);
            for (int t = 0; t < f.tickCount; ++t) {
                EXPECT_EQ(f.ticks[t], want.ticks[t]);
            }
        }
        EXPECT_FALSE(frames.next(f)) << "no frame past the last";
    }
}

// A replay verifies when its digests compare equal, so a difference in any one part, in
// any rocket or particle pool, the first and the last among them, must make them unequal.
TEST(ReplayFile, DigestsDifferingInAnyOnePartAreUnequal) {
    // The lambdas capture nothing, so they convert to plain function pointers. The second argument
    // picks the rocket or pool and is ignored by the single fields, whose count is 1.
    struct Part {
        std::string name;
        void (*change)(Digest&, int);
        int count;
    } parts[] = {
        {"lives", [](Digest& d, int) { ++d.lives; }, 1},
        {"score", [](Digest& d, int) { ++d.score; }, 1},
        {"final score", [](Digest& d, int) { ++d.finalScore; }, 1},
        {"cube", [](Digest& d, int) { ++d.cube; }, 1},
        {"pickup", [](Digest& d, int) { ++d.pickup; }, 1},
        {"clocks", [](Digest& d, int) { ++d.clocks; }, 1},
        {"rocket", [](Digest& d, int j) { ++d.rockets[j]; }, kDigestRockets},
        {"particle pool", [](Digest& d, int p) { ++d.particles[p]; }, kDigestPools},
    };
    const Digest base = filled(7, 2, 40);
    EXPECT_TRUE(base == filled(7, 2, 40));
    EXPECT_FALSE(base != filled(7, 2, 40));
    for (const Part& part : parts) {
        for (int i = 0; i < part.count; ++i) {
            SCOPED_TRACE(part.name + " " + std::to_string(i));
            // A new copy for each change, so that exactly one part differs from base each time.
            Digest other = base;
            part.change(other, i);
            EXPECT_FALSE(base == other);
            // Asked both ways round, so that a comparison that depends on which side is which
            // would show.
            EXPECT_FALSE(other == base);
            EXPECT_TRUE(base != other);
        }
    }
}

TEST(ReplayFile, BytesAreTheDocumentedLayout) {
    Writer w;
    Header h;
    h.gameVersion = "1.0.0";
    h.seed = 1234;
    w.header(h);
    w.checkpoint(filled(0));
    Frame f;
    const unsigned pausedByPad = 2u << kPauseShift;
    f.input = static_cast<uint16_t>(kKeyUp | kClic | kClicByMouse | pausedByPad);
    f.tickCount = 4;
    // Written as differences these are 700, 12, 0 and 1, the first one counted from zero.
    const uint32_t ticks[] = {700, 712, 712, 713};
    std::copy(std::begin(ticks), std::end(ticks), f.ticks);
    w.frame(f);
    w.pause(1234);
    w.end(filled(0, 0, 5), Ending::GameOver);
    // The fourth tick puts kTintTick into the input although f.input has none, and the last byte,
    // 10, is the ending GameOver.
    const Bytes want =
        Bytes()
            .header(3)
            .start()
            .frame(kKeyUp | kClic | kClicByMouse | pausedByPad | kTintTick, {700, 12, 0, 1})
            .raw({'P'})
            .varint(1234)
            .digest('E', 1, 0, 5)
            .raw({10});
    EXPECT_EQ(w.bytes(), want.b);
    // The end record on its own, as a writer that ends at an earlier digest puts it, and the
    // pause record that goes before it.
    const std::vector<uint8_t> end = endRecord(1, filled(0, 0, 5), Ending::GameOver);
    // The end record is the tail of the file, its ending byte included, so it is compared with as
    // many bytes from the end of want as it has itself.
    EXPECT_EQ(end,
              std::vector<uint8_t>(want.b.end() - static_cast<long>(end.size()), want.b.end()));
    EXPECT_EQ(pauseRecord(1234), Bytes().raw({'P'}).varint(1234).b);
}

TEST(ReplayFile, ReadsEveryFormat) {
    // Format 1 says nothing of the ending; format 2 ends its end record with it; format 3
    // also has the game over, which leaves no life.
    Replay r;
    std::string why;
    // A format 1 file stops right after its last digest, with no ending byte, and so reads back as
    // Unknown.
    ASSERT_TRUE(readOk(Bytes().header(1).start().frames(2).digest('E', 2).b, r, why)) << why;
    EXPECT_EQ(r.header().formatVersion, 1u);
    EXPECT_EQ(r.ending(), Ending::Unknown);
    for (unsigned version : {2u, 3u}) {
        for (int how = 1; how <= lastEndingOf(version); ++how) {
            // The reader refuses a game over that leaves lives, so that ending alone gets 0 here.
            const int lives = how == static_cast<int>(Ending::GameOver) ? 0 : 1;
            ASSERT_TRUE(
                readOk(Bytes().header(version).start().frames(2).digest('E', 2, lives).raw({how}).b,
                       r, why))
                << version << ", " << how << ": " << why;
            EXPECT_EQ(static_cast<int>(r.ending()), how);
        }
    }
    // The game over is 10, so format 2 stops one short of it.
    EXPECT_EQ(lastEndingOf(2), 9);
}

// Where a pause's length goes in format 3: once after each frame that began a pause, after
// that frame's digest, before the next frame or the end; and what the reader adds up.
TEST(ReplayFile, PauseRecordsInTheirPlaces) {
    // The cause of a pause is a small number kept in the input from bit kPauseShift up, so causes
    // 1 and 3 are written by shifting them into place.
    const unsigned paused = 1u << kPauseShift, byFocus = 3u << kPauseShift;
    // The play time leaves out the file's first step and the pauses themselves. In the first case
    // the steps are 100, 16, 0, then twice 16, 1, 0: the 100 only sets the start, which leaves 16
    // + 17 + 17 = 50 ms. Its second pause lasted 0 ms and still needs its record. In the wrap case
    // the counter goes from 0x7fffffff to 0xfffffffe and then, 0x20 later, to 0x1e, while the span
    // keeps growing.
    struct Good {
        const char* name;
        Bytes bytes;
        std::vector<uint64_t> pauses;
        uint64_t playMs;
    } good[] = {
        {"two pauses",
         Bytes()
             .header(3)
             .start()
             .frame(paused, {100, 16, 0})
             .raw({'P'})
             .varint(70000)
             .frames(1)
             .frame(byFocus, {16, 1, 0})
             .raw({'P', 0})
             .digest('E', 3)
             .raw({1}),
         {70000, 0},
         16 + 17 + 17},
        {"after the 30th frame's digest",
         Bytes()
             .header(3)
             .start()
             .frames(29)
             .frame(paused, {16, 1, 0})
             .digest('C', 30)
             .raw({'P', 5})
             .digest('E', 30)
             .raw({1}),
         {5},
         30 * 17 - 16},
        {"on the frame that quit",
         Bytes()
             .header(3)
             .start()
             .frame(kQuit | paused, {16, 1, 0})
             .raw({'P', 9})
             .digest('E', 1)
             .raw({1}),
         {9},
         1},
        {"a tick's wrap: the span counts past it",
         Bytes()
             .header(3)
             .start()
             .frame(0, {0x7fffffff, 0, 0})
             .frame(0, {0x7fffffff, 0, 0x20})
             .digest('E', 2)
             .raw({1}),
         {},
         0x7fffffffu + 0x20u},
        {"a pause bit in format 2 needs no record",
         Bytes().header(2).start().frame(paused, {16, 1, 0}).digest('E', 1).raw({1}),
         {},
         1},
    };
    for (const Good& c : good) {
        SCOPED_TRACE(c.name);
        Replay r;
        std::string why;
        ASSERT_TRUE(readOk(c.bytes.b, r, why)) << why;
        EXPECT_EQ(r.pauses(), c.pauses);
        EXPECT_EQ(r.pauseMs(), std::accumulate(c.pauses.begin(), c.pauses.end(), uint64_t{0}));
        EXPECT_EQ(r.recordedPlayMs(), c.playMs);
        EXPECT_FALSE(r.pauseOpen());
        Replay::Frames frames(r);
        Frame f;
        uint64_t n = 0;
        // Digests and pause records stand between the frames, and the iterator has to step over
        // both to reach the count the reader gave.
        while (frames.next(f)) {
            ++n;
        }
        EXPECT_EQ(n, r.frameCount()) << "the frames read past the pause records";
    }

    // Cut short inside a pause (its length not there yet), and after it.
    const Bytes cut = Bytes().header(3).start().frames(2).frame(paused, {16, 1, 0});
    Replay r;
    std::string why;
    // The last argument lets a file without its end record be read as far as it goes.
    ASSERT_TRUE(r.read(cut.b, why, true)) << why;
    EXPECT_TRUE(r.cutShort());
    EXPECT_TRUE(r.pauseOpen());
    EXPECT_EQ(r.frameCount(), 3u);
    // Three frames of 17 ms less the first 16: 1 + 17 + 17 = 35.
    EXPECT_EQ(r.recordedPlayMs(), 2 * 17 + 1u);
    Bytes resumed = cut;
    resumed.raw({'P'}).varint(300);
    ASSERT_TRUE(r.read(resumed.b, why, true)) << why;
    EXPECT_FALSE(r.pauseOpen());
    EXPECT_EQ(r.pauseMs(), 300u);
    // A pause record cut in its middle is not there at all.
    Bytes halfway = cut;
    // 0x80 says that another byte follows, so the length has no end yet and the pause counts as
    // still open.
    halfway.raw({'P', 0x80});
    ASSERT_TRUE(r.read(halfway.b, why, true)) << why;
    EXPECT_TRUE(r.pauseOpen());
    // The same Replay held 300 ms from the read before, so this also shows that a new read starts
    // from nothing.
    EXPECT_EQ(r.pauseMs(), 0u);
}

TEST(ReplayFile, EveryCutShortFileIsRefused) {
    for (unsigned version : {1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        Bytes whole = Bytes().header(version).start().frames(30).digest('C', 30).frames(1);
        if (version >= 3) {
            whole.frame(1u << kPauseShift, {16, 1, 0}).raw({'P'}).varint(1000);
        }
        // The count in the end record has to match the frames laid out: 30 + 1, and one more in
        // format 3 for the frame that paused.
        whole.digest('E', version >= 3 ? 32 : 31);
        if (version >= 2) {
            whole.raw({1});
        }
        Replay r;
        std::string why;
        ASSERT_TRUE(readOk(whole.b, r, why)) << why;
        // Each proper prefix, from no bytes at all to the whole file less its last byte. For
        // formats 2 and 3 that last cut takes away only the ending.
        for (size_t n = 0; n < whole.b.size(); ++n) {
            const std::vector<uint8_t> cut(whole.b.begin(), whole.b.begin() + static_cast<long>(n));
            ASSERT_FALSE(readOk(cut, r, why)) << n << " bytes";
            EXPECT_TRUE(r.endedEarly()) << n << " bytes: more may come";
            EXPECT_TRUE(why.find("truncated") != std::string::npos ||
                        why.find("too short") != std::string::npos || why == "an empty file")
                << n << " bytes: " << why;
        }
    }
}

struct BadFile {
    const char* name;
    Bytes bytes;
    // Matched anywhere in the reader's text, so rewording a reason there means changing it here
    // too.
    const char* says; // a part of the reason
};

TEST(ReplayFile, RefusesWhatNoGameWrites) {
    // The byte offsets in the reasons come from the sizes: 21 for the header, 139 for the digest
    // of the start and 6 for one frame of one-byte steps put the next record at byte 166. In the
    // case of the tick going back, the step 0xfffffff0 is 2^32 - 16, which a 32-bit counter reads
    // as 16 ms backwards. The padded numbers, 0x90 0x00 and 0x85 0x00, are 16 and 5 in two bytes
    // where one would do.
    const BadFile cases[] = {
        {"wrong magic", Bytes().raw({'D', 'C', 'R', 'E', 'P', 'L', 'A', 'X', 1, 0}), "wrong magic"},
        {"a newer format", Bytes().header(4).start().digest('E', 0).raw({1}),
         "replay format 4, newer"},
        {"ending 0", Bytes().header(2).start().digest('E', 0).raw({0}), "ending 0"},
        {"the game over in format 2", Bytes().header(2).start().digest('E', 0, 0).raw({10}),
         "ending 10 in a format 2 file"},
        {"an unknown ending", Bytes().header(3).start().digest('E', 0, 0).raw({11}), "ending 11"},
        {"a game over with lives left", Bytes().header(3).start().digest('E', 0, 1).raw({10}),
         "a game over with 1 lives left"},
        {"a pause record in format 2",
         Bytes()
             .header(2)
             .start()
             .frame(1u << kPauseShift, {16, 1, 0})
             .raw({'P', 5})
             .digest('E', 1)
             .raw({1}),
         "a pause record in a format 2 file"},
        {"a pause record in format 1",
         Bytes()
             .header(1)
             .start()
             .frame(1u << kPauseShift, {16, 1, 0})
             .raw({'P', 5})
             .digest('E', 1),
         "a pause record in a format 1 file"},
        {"a pause record after a frame that began none",
         Bytes().header(3).start().frames(1).raw({'P', 5}).digest('E', 1).raw({1}),
         "after frame 1, which began no pause"},
        {"two pause records for one pause",
         Bytes()
             .header(3)
             .start()
             .frame(1u << kPauseShift, {16, 1, 0})
             .raw({'P', 5, 'P', 5})
             .digest('E', 1)
             .raw({1}),
         "after frame 1, which began no pause"},
        {"a pause record before the start's digest",
         Bytes().header(3).raw({'P', 5}).start().digest('E', 0).raw({1}), "which began no pause"},
        {"a frame where the pause record is due",
         Bytes()
             .header(3)
             .start()
             .frame(1u << kPauseShift, {16, 1, 0})
             .frames(1)
             .digest('E', 2)
             .raw({1}),
         "frame 2 at byte 166 comes without the pause record due after frame 1"},
        {"the end where the pause record is due",
         Bytes().header(3).start().frame(2u << kPauseShift, {16, 1, 0}).digest('E', 1).raw({1}),
         "the end record at byte 166 comes without the pause record due after frame 1"},
        {"a pause record before the digest due",
         Bytes()
             .header(3)
             .start()
             .frames(29)
             .frame(1u << kPauseShift, {16, 1, 0})
             .raw({'P', 5})
             .digest('C', 30)
             .digest('E', 30)
             .raw({1}),
         "comes before the digest due after frame 30"},
        {"a pause length padded with a zero byte",
         Bytes()
             .header(3)
             .start()
             .frame(1u << kPauseShift, {16, 1, 0})
             .raw({'P', 0x85, 0})
             .digest('E', 1)
             .raw({1}),
         "a pause length written longer than it needs"},
        {"a pause longer than the tick counter can tell",
         Bytes()
             .header(3)
             .start()
             .frame(1u << kPauseShift, {16, 1, 0})
             .raw({'P'})
             .varint(uint64_t{1} << 32)
             .digest('E', 1)
             .raw({1}),
         "a pause of 4294967296 ms"},
        {"a format 1 end record with an ending", Bytes().header(1).start().digest('E', 0).raw({1}),
         "1 bytes after the end record"},
        {"format 0", Bytes().header(0).start().digest('E', 0), "replay format 0"},
        {"no game version", Bytes().header(1, "").start().digest('E', 0), "game version of 0"},
        {"a game version too long", Bytes().header(1, std::string(33, 'x')).start().digest('E', 0),
         "game version of 33"},
        {"an unprintable game version", Bytes().header(1, "1.0\n").start().digest('E', 0),
         "unprintable"},
        {"run mode 2", Bytes().header(1, "1.0.0", 1, 2).start().digest('E', 0), "run mode 2"},
        {"an unknown record", Bytes().header().start().raw({'X'}), "record type 88"},
        {"a frame before the start's digest", Bytes().header().frames(1).digest('E', 1),
         "without the digest due after frame 0"},
        {"a tick going back",
         Bytes().header().start().frame(0, {16, 0xfffffff0u, 0}).digest('E', 1),
         "going back by 16 ms"},
        {"a tick step past 32 bits",
         Bytes().header().start().frame(0, {uint64_t{1} << 33, 0, 0}).digest('E', 1),
         "8589934592 ms after"},
        {"a number padded with a zero byte",
         Bytes().header().start().raw({'F', 0, 0, 0x90, 0x00, 0, 0}).digest('E', 1),
         "longer than it needs"},
        {"a number of eleven bytes",
         Bytes().header().start().raw(
             {'F', 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
         "longer than it needs"},
        {"where a confirmation came from, without one",
         Bytes().header().start().frame(kClicByEnter, {16, 0, 0}).digest('E', 1), "without one"},
        {"a frame after the one that quit",
         Bytes().header().start().frame(kQuit, {16, 0, 0}).frames(1).digest('E', 2),
         "follows the frame that quit"},
        {"four lives", Bytes().header().raw({}).digest('C', 0, 4).digest('E', 0), "4 lives"},
        {"a negative score", Bytes().header().start().digest('E', 0, 3, -5), "negative score"},
        {"a digest missed after frame 30", Bytes().header().start().frames(31).digest('E', 31),
         "without the digest due after frame 30"},
        {"an end missing its digest of frame 30",
         Bytes().header().start().frames(30).digest('E', 30),
         "without the digest due after frame 30"},
        {"a digest out of turn", Bytes().header().start().frames(2).digest('C', 2).digest('E', 2),
         "between the ones every 30 frames"},
        {"an absurd frame count", Bytes().header().start().frames(3).digest('E', uint64_t{1} << 40),
         "counts 1099511627776 frames, where 3"},
        {"no end", Bytes().header().start().frames(3), "no end record after frame 3"},
        {"bytes after the end", Bytes().header().start().digest('E', 0).raw({0}),
         "1 bytes after the end"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        Replay r;
        std::string why;
        EXPECT_FALSE(readOk(c.bytes.b, r, why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // Only the file that merely stops could be completed by more bytes. The case is found by
        // its name, so renaming it in the table breaks this check.
        EXPECT_EQ(r.endedEarly(), std::string(c.name) == "no end") << "no more bytes mend it";
        // This holds even for the game version with a line break in it, which the reason must not
        // repeat as it stands.
        EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
    }
}

} // namespace
