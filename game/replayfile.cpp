// replayfile.cpp -- writing and reading the replay file, checking every byte on the way in.
#include "game/replayfile.h"

#include <cstring>
#include <utility>

namespace replayfile {

namespace {

// Writer turns a game into bytes: a header that opens with this magic, then records that start
// with a type byte and carry no length field, so a reader must know each layout to reach the next
// record. Replay::read checks the bytes in one pass through readRecords, and Replay::Frames later
// walks the same bytes for the frames alone. Ticks are stored as steps from the tick before, so
// frames decode only in order from the first.
constexpr char kMagic[8] = {'D', 'C', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr uint8_t kFrameRecord = 'F';
constexpr uint8_t kCheckpointRecord = 'C';
constexpr uint8_t kEndRecord = 'E';
constexpr uint8_t kPauseRecord = 'P';
// A pause is measured on the 32-bit millisecond counter: it cannot be told longer.
constexpr uint64_t kMaxPauseMs = UINT32_MAX;
// A tick read is never earlier than the one before; the counter wraps at 2^32, so a step
// is taken modulo 2^32, and a step of 2^31 or more would be a tick going back.
constexpr uint64_t kMaxTickStep = 0x7fffffffu;
// These bits only qualify kClic: readFrame refuses a frame that has one of them without it.
constexpr uint16_t kClicSources = kClicByEnter | kClicByMouse | kClicByPad;
// Nine bytes of 7 bits carry 63 bits, so a 64-bit number may need a tenth, of which only the
// lowest bit still fits.
constexpr int kVarintMaxBytes = 10;

// The bytes of a file, read with every step checked against the end.
class Input {
  public:
    // Input borrows the bytes: the buffer must neither move nor shrink while one is in use. `pos`
    // may not exceed `size`, or left() would wrap to a huge count.
    Input(const uint8_t* data, size_t size, size_t pos) : m_data(data), m_size(size), m_pos(pos) {}

    size_t pos() const { return m_pos; }
    bool atEnd() const { return m_pos == m_size; }
    size_t left() const { return m_size - m_pos; }

    bool byte(uint8_t& v) {
        if (m_pos >= m_size) {
            return false;
        }
        v = m_data[m_pos++];
        return true;
    }
    // Copies all `n` bytes or none, leaving the position alone on failure. Comparing with left()
    // avoids a sum of position and length that could overflow.
    bool bytes(void* out, size_t n) {
        if (left() < n) {
            return false;
        }
        std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool u16(uint16_t& v) {
        uint8_t b[2];
        if (!bytes(b, 2)) {
            return false;
        }
        // Low byte first, as Writer::header and Writer::frame write it: 0x34 0x12 reads as 0x1234.
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(uint32_t& v) {
        uint8_t b[4];
        if (!bytes(b, 4)) {
            return false;
        }
        // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not
        // fit a signed int.
        v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    // An unsigned LEB128 number of at most 64 bits, in its shortest form. `padded` is set
    // for a number written longer than it needs or past 64 bits, which Writer never does.
    bool varint(uint64_t& v, bool& padded) {
        // False means only that the bytes ran out. A padded number still returns true, possibly
        // with `v` incomplete, so a caller has to test both before using it. For example 0xAC 0x02
        // gives 44 + (2 << 7) = 300.
        v = 0;
        padded = false;
        for (int i = 0; i < kVarintMaxBytes; ++i) {
            uint8_t b;
            if (!byte(b)) {
                return false;
            }
            const uint64_t low = b & 0x7fu;
            // The tenth byte is shifted by 63, so a value above 1 would lose its upper bits.
            if (i == kVarintMaxBytes - 1 && low > 1) {
                padded = true; // past 64 bits
                return true;
            }
            v |= low << (7 * i);
            if (!(b & 0x80u)) {
                // A last byte of zero adds nothing: 0x80 0x00 is 0 in two bytes and is refused,
                // while a lone 0x00 is the proper form of 0.
                padded = i > 0 && b == 0;
                return true;
            }
        }
        // Reached when the tenth byte still announces another one.
        padded = true;
        return true;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos;
};

std::string at(size_t pos) {
    return " at byte " + std::to_string(pos);
}

// Reads a digest, or says why not.
bool readDigest(Input& in, Digest& d, uint64_t frame, std::string& why) {
    const size_t start = in.pos();
    uint32_t score = 0, finalScore = 0;
    // The chain stops at the first short read, and `whole` keeps the loops below from reading on
    // after it. The order has to match Writer::digest, since nothing in the bytes names the
    // fields.
    bool whole = in.byte(d.lives) && in.u32(score) && in.u32(finalScore) && in.u32(d.cube) &&
                 in.u32(d.pickup) && in.u32(d.clocks);
    for (uint32_t& r : d.rockets) {
        whole = whole && in.u32(r);
    }
    for (uint32_t& p : d.particles) {
        whole = whole && in.u32(p);
    }
    if (!whole) {
        why = "truncated: the file ends inside the digest of frame " + std::to_string(frame);
        return false;
    }
    // Scores travel as unsigned words; the cast back to signed is what lets the check below see a
    // negative one.
    d.score = static_cast<int32_t>(score);
    d.finalScore = static_cast<int32_t>(finalScore);
    if (d.lives > kMaxLives) {
        why = "impossible value" + at(start) + ": " + std::to_string(d.lives) +
              " lives in the digest of frame " + std::to_string(frame);
        return false;
    }
    if (d.score < 0 || d.finalScore < 0) {
        // The two scores begin one byte in, just past the lives.
        why = "impossible value" + at(start + 1) + ": a negative score in the digest of frame " +
              std::to_string(frame);
        return false;
    }
    return true;
}

// Reads the rest of a frame record, whose type byte is behind `in`; `number` counts from 1.
// Each tick's step is added to `steps`.
bool readFrame(Input& in, uint64_t number, uint32_t& lastTick, uint64_t& steps, Frame& f,
               std::string& why) {
    const std::string which = "frame " + std::to_string(number);
    const size_t start = in.pos();
    if (!in.u16(f.input)) {
        why = "truncated: the file ends inside " + which;
        return false;
    }
    if ((f.input & kClicSources) && !(f.input & kClic)) {
        why = "impossible value" + at(start) + ": " + which +
              " names where a confirmation came from, without one";
        return false;
    }
    // The number of ticks is not stored by itself: the kTintTick bit tells it, and Writer::frame
    // keeps that bit in line with tickCount.
    f.tickCount = (f.input & kTintTick) ? 4 : 3;
    for (int i = 0; i < f.tickCount; ++i) {
        const size_t tickAt = in.pos();
        uint64_t step = 0;
        bool padded = false;
        if (!in.varint(step, padded)) {
            why = "truncated: the file ends inside " + which;
            return false;
        }
        if (padded) {
            why = "impossible value" + at(tickAt) + ": a number in " + which +
                  " written longer than it needs";
            return false;
        }
        // Tested before the limit below, whose message subtracts the step from 2^32 and needs a
        // step that fits 32 bits.
        if (step > UINT32_MAX) {
            why = "impossible value" + at(tickAt) + ": " + which + " reads a tick " +
                  std::to_string(step) + " ms after the one before";
            return false;
        }
        // A tick of 990 after one of 1000 would be a step of 4294967286, reported as going back by
        // 10 ms.
        if (step > kMaxTickStep) {
            why = "impossible value" + at(tickAt) + ": " + which + " reads a tick going back by " +
                  std::to_string((uint64_t{1} << 32) - step) + " ms";
            return false;
        }
        // The sum wraps with the counter: 0xfffffff0 plus a step of 0x20 gives 0x10. `steps` has
        // 64 bits and keeps growing across the wrap. Both may already have moved when a later tick
        // of the frame fails, so a caller must not go on from them after false.
        lastTick += static_cast<uint32_t>(step);
        steps += step;
        f.ticks[i] = lastTick;
    }
    return true;
}

// Low byte first, the order Input::u32 expects.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

} // namespace

// A field added to Digest has to be added here as well as in Writer::digest and readDigest, or two
// digests that differ in it compare equal.
bool operator==(const Digest& a, const Digest& b) {
    if (a.lives != b.lives || a.score != b.score || a.finalScore != b.finalScore ||
        a.cube != b.cube || a.pickup != b.pickup || a.clocks != b.clocks) {
        return false;
    }
    for (int j = 0; j < kDigestRockets; ++j) {
        if (a.rockets[j] != b.rockets[j]) {
            return false;
        }
    }
    for (int p = 0; p < kDigestPools; ++p) {
        if (a.particles[p] != b.particles[p]) {
            return false;
        }
    }
    return true;
}

// Writes 7 bits at a time, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02. The loop runs at least once, so 0 takes one byte. This is the shortest form, the only one
// the reader accepts.
void Writer::varint(uint64_t v) {
    do {
        uint8_t b = v & 0x7fu;
        v >>= 7;
        if (v) {
            b |= 0x80u;
        }
        byte(b);
    } while (v);
}

// Writes the fields alone; the type byte and frame count before them come from checkpoint() or
// end().
void Writer::digest(const Digest& d) {
    byte(d.lives);
    putU32(m_bytes, static_cast<uint32_t>(d.score));
    putU32(m_bytes, static_cast<uint32_t>(d.finalScore));
    putU32(m_bytes, d.cube);
    putU32(m_bytes, d.pickup);
    putU32(m_bytes, d.clocks);
    for (uint32_t r : d.rockets) {
        putU32(m_bytes, r);
    }
    for (uint32_t p : d.particles) {
        putU32(m_bytes, p);
    }
}

const char* endingName(Ending e) {
    switch (e) {
    case Ending::Unknown:
        // Unknown ends up at the text after the switch, as does a value outside the enum.
        break;
    case Ending::Escape:
        return "Escape";
    case Ending::WindowClosed:
        return "the window closed";
    case Ending::Interrupt:
        return "SIGINT";
    case Ending::Terminate:
        return "SIGTERM";
    case Ending::Hangup:
        return "SIGHUP";
    case Ending::QuitSignal:
        return "SIGQUIT";
    case Ending::DisplayLost:
        return "the display lost";
    case Ending::DiskFull:
        return "a full disk";
    case Ending::SizeLimit:
        return "the size limit";
    case Ending::GameOver:
        return "the game over";
    }
    return "not said";
}

// Has to come before the records: the version kept here decides whether frame() and pause() deal
// with pauses and whether end() writes an ending.
void Writer::header(const Header& h) {
    m_version = h.formatVersion;
    m_bytes.insert(m_bytes.end(), kMagic, kMagic + sizeof kMagic);
    byte(static_cast<uint8_t>(m_version & 0xff));
    byte(static_cast<uint8_t>(m_version >> 8));
    // A longer version is cut to the length the reader allows. An empty one would be written with
    // length 0, which readRecords refuses.
    const std::string version = h.gameVersion.substr(0, kMaxGameVersionLength);
    byte(static_cast<uint8_t>(version.size()));
    m_bytes.insert(m_bytes.end(), version.begin(), version.end());
    putU32(m_bytes, h.seed);
    byte(h.fullScreen ? 1 : 0);
}

void Writer::frame(const Frame& f) {
    byte(kFrameRecord);
    // The bit follows tickCount whatever the caller left in `input`, because the reader derives
    // the count from it. tickCount must therefore be 3 or 4.
    const uint16_t input =
        static_cast<uint16_t>(f.tickCount == 4 ? f.input | kTintTick : f.input & ~kTintTick);
    byte(static_cast<uint8_t>(input));
    byte(static_cast<uint8_t>(input >> 8));
    for (int i = 0; i < f.tickCount; ++i) {
        // Unsigned subtraction gives the right step across the wrap: from 0xfffffff0 to 0x10 is
        // 0x20.
        varint(static_cast<uint32_t>(f.ticks[i] - m_lastTick));
        m_lastTick = f.ticks[i];
    }
    ++m_frames;
    // A checkpoint written earlier stands for a smaller frame count, so it no longer covers the
    // current one.
    m_checkpointDone = false;
    m_pauseDue = m_version >= kFirstFormatWithPauses && pauseCause(input) != PauseCause::None;
}

// If the same frame also makes a checkpoint due, the checkpoint goes first: readRecords refuses a
// pause record while a digest is due. A format without pauses gets no bytes here.
void Writer::pause(uint64_t ms) {
    if (m_version >= kFirstFormatWithPauses) {
        byte(kPauseRecord);
        varint(ms);
    }
    m_pauseDue = false;
}

// Before the first frame this writes the start's digest, with a count of 0; readRecords accepts no
// frame until it has read that one.
void Writer::checkpoint(const Digest& d) {
    byte(kCheckpointRecord);
    varint(m_frames);
    digest(d);
    m_checkpointDone = true;
}

// Does not stand in for a checkpoint: when the last frame makes one due, that has to be written
// first, or the reader refuses the end record.
void Writer::end(const Digest& d, Ending how) {
    byte(kEndRecord);
    varint(m_frames);
    digest(d);
    if (m_version >= kFirstFormatWithEnding) {
        byte(static_cast<uint8_t>(how));
    }
}

// Builds the record without a header, so its layout follows the format a new Writer starts with.
// The frame count is set by hand because this Writer has recorded none, and the reader compares it
// with the frames it counted.
std::vector<uint8_t> endRecord(uint64_t frames, const Digest& d, Ending how) {
    Writer w;
    w.m_frames = frames;
    w.end(d, how);
    return w.m_bytes;
}

// Like endRecord, this uses a new Writer's format; if that had no pauses, the result would be
// empty.
std::vector<uint8_t> pauseRecord(uint64_t ms) {
    Writer w;
    w.pause(ms);
    return w.m_bytes;
}

bool Replay::read(std::vector<uint8_t> bytes, std::string& why, bool acceptCutShort) {
    // The bytes are kept because Frames decodes from them later; no decoded list of frames is
    // stored. The resets below let one Replay read several files in turn.
    m_bytes = std::move(bytes);
    m_checkpoints.clear();
    m_frames = 0;
    m_lastQuit = false;
    m_header.formatVersion = 0;
    m_headerRead = false;
    m_cutShort = false;
    m_endedEarly = false;
    m_cutReason.clear();
    m_framesStart = 0;
    m_pauses.clear();
    m_pauseMs = m_playMs = 0;
    m_pauseOpen = false;
    size_t lastWhole = 0;
    if (readRecords(why, lastWhole)) {
        return true;
    }
    // Every way of running out of bytes says "truncated"; anything else is a file no game
    // wrote. A recording cut short still holds its game up to the last whole record, once
    // the start's digest is there to check it from.
    const bool truncated = why.compare(0, 9, "truncated") == 0;
    // A file shorter than the magic also counts as ended early if it is empty or matches the
    // magic's start, such as the three bytes DCR. Its message does not begin with "truncated", so
    // it is refused below all the same. The empty case is tested first, so that memcmp is never
    // handed an empty vector's pointer.
    m_endedEarly = truncated ||
                   (m_bytes.size() < sizeof kMagic &&
                    (m_bytes.empty() || std::memcmp(m_bytes.data(), kMagic, m_bytes.size()) == 0));
    if (!acceptCutShort || !truncated || !m_headerRead || m_checkpoints.empty()) {
        return false;
    }
    // The frames after the last whole record are dropped, and so is anything counted from
    // them: the frames and checkpoints are counted again up to there.
    m_bytes.resize(lastWhole);
    // Takes the message of the second pass, which stops for want of an end record; `why` still
    // holds the reason from the first pass.
    std::string again;
    // readRecords adds to the checkpoints and frames without clearing them, so without these
    // resets the first pass would be counted twice. It resets the pauses and play time itself.
    m_checkpoints.clear();
    m_frames = 0;
    m_lastQuit = false;
    readRecords(again, lastWhole);
    // No frame set the start of the frames, so it goes to the end of the bytes, where there is
    // nothing left to read.
    if (m_frames == 0) {
        m_framesStart = m_bytes.size();
    }
    m_cutShort = true;
    m_cutReason = why;
    why.clear();
    return true;
}

// Checks the whole file from its first byte and fills the members as it goes, so after false they
// hold what was read before the fault. `lastWhole` is set only once the header has passed.
bool Replay::readRecords(std::string& why, size_t& lastWhole) {
    Input in(m_bytes.data(), m_bytes.size(), 0);

    char magic[sizeof kMagic];
    if (!in.bytes(magic, sizeof magic)) {
        why = m_bytes.empty() ? "an empty file" : "not a Dodgecrater replay (too short)";
        return false;
    }
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        why = "not a Dodgecrater replay (wrong magic)";
        return false;
    }
    uint16_t version = 0;
    if (!in.u16(version)) {
        why = "truncated: the file ends inside the header";
        return false;
    }
    // Stored before it is checked, so a file refused for its version still tells which one it has.
    m_header.formatVersion = version;
    if (version > kFormatVersion) {
        why = "written in replay format " + std::to_string(version) + ", newer than this game's " +
              std::to_string(kFormatVersion);
        return false;
    }
    if (version == 0) {
        // The version follows the 8 bytes of the magic.
        why = "impossible value" + at(8) + ": replay format 0";
        return false;
    }

    uint8_t length = 0;
    const size_t lengthAt = in.pos();
    if (!in.byte(length)) {
        why = "truncated: the file ends inside the header";
        return false;
    }
    if (length == 0 || length > kMaxGameVersionLength) {
        why = "impossible value" + at(lengthAt) + ": a game version of " + std::to_string(length) +
              " characters";
        return false;
    }
    // Sized first so that the bytes can be copied straight in; the length was checked not to be 0,
    // so there is a first character to point at.
    m_header.gameVersion.assign(length, '\0');
    uint8_t fullScreen = 0;
    if (!in.bytes(&m_header.gameVersion[0], length) || !in.u32(m_header.seed) ||
        !in.byte(fullScreen)) {
        why = "truncated: the file ends inside the header";
        return false;
    }
    for (char c : m_header.gameVersion) {
        // Bytes of 0x80 and up are refused whether char is signed or not: they are either below
        // 0x20 or above 0x7e.
        if (c < 0x20 || c > 0x7e) {
            why = "impossible value" + at(lengthAt + 1) + ": an unprintable game version";
            return false;
        }
    }
    if (fullScreen > 1) {
        why = "impossible value" + at(in.pos() - 1) + ": run mode " + std::to_string(fullScreen);
        return false;
    }
    m_header.fullScreen = fullScreen == 1;
    m_ending = Ending::Unknown;
    // Set only when the whole header has passed, since read() accepts no cut-short recording
    // without it.
    m_headerRead = true;

    // Starting from 0 makes the first step of the first frame the full tick value.
    uint32_t lastTick = 0;
    uint64_t steps = 0;
    bool digestDue = true; // the start's digest comes first
    bool pauseDue = false; // the frame before began a pause, whose length comes next
    m_pauses.clear();
    m_pauseMs = 0;
    m_playMs = 0;
    for (;;) {
        const size_t recordAt = in.pos();
        // Everything before this point is whole records, so a record that breaks off leaves the
        // mark at its own type byte, where read() cuts.
        lastWhole = recordAt;
        // Stays true if the reading stops before the pause's length has been read, which tells a
        // recording cut during a pause.
        m_pauseOpen = pauseDue;
        uint8_t type = 0;
        // Running out exactly between two records is still a cut: only an end record finishes a
        // file.
        if (!in.byte(type)) {
            why = "truncated: no end record after frame " + std::to_string(m_frames) +
                  " (a recording cut short)";
            return false;
        }
        if (type == kFrameRecord) {
            if (digestDue) {
                why = "frame " + std::to_string(m_frames + 1) + at(recordAt) +
                      " comes without the digest due after frame " + std::to_string(m_frames);
                return false;
            }
            if (pauseDue) {
                why = "frame " + std::to_string(m_frames + 1) + at(recordAt) +
                      " comes without the pause record due after frame " + std::to_string(m_frames);
                return false;
            }
            // After a frame that quits, only its digest, its pause record and the end record may
            // still come.
            if (m_frames > 0 && m_lastQuit) {
                why = "impossible value" + at(recordAt) + ": frame " +
                      std::to_string(m_frames + 1) + " follows the frame that quit";
                return false;
            }
            Frame f;
            if (!readFrame(in, m_frames + 1, lastTick, steps, f, why)) {
                return false;
            }
            ++m_frames;
            m_lastQuit = (f.input & kQuit) != 0;
            digestDue = m_frames % kCheckpointFrames == 0;
            pauseDue = version >= kFirstFormatWithPauses && pauseCause(f.input) != PauseCause::None;
            if (m_frames == 1) {
                m_framesStart = recordAt;
                // With first ticks of 5000, 5001 and 5003 the steps add up to 5003; taking off
                // 5000 leaves the 3 ms that passed.
                steps -= f.ticks[0]; // the first tick is the span's start, not a step in it
            }
            // Updated only after a whole frame, so the steps of a frame that breaks off are not
            // counted.
            m_playMs = steps;
            continue;
        }
        if (type == kPauseRecord) {
            if (version < kFirstFormatWithPauses) {
                why = "impossible value" + at(recordAt) + ": a pause record in a format " +
                      std::to_string(version) + " file";
                return false;
            }
            if (!pauseDue) {
                why = "impossible value" + at(recordAt) + ": a pause record after frame " +
                      std::to_string(m_frames) + ", which began no pause";
                return false;
            }
            // A frame may owe both records, and their order is fixed: digest, then pause.
            if (digestDue) {
                why = "the pause record" + at(recordAt) +
                      " comes before the digest due after frame " + std::to_string(m_frames);
                return false;
            }
            uint64_t ms = 0;
            bool padded = false;
            const size_t msAt = in.pos();
            if (!in.varint(ms, padded)) {
                why = "truncated: the file ends inside the pause record after frame " +
                      std::to_string(m_frames);
                return false;
            }
            if (padded || ms > kMaxPauseMs) {
                // A padded length is reported without its value, which may be incomplete.
                why = "impossible value" + at(msAt) + ": a pause " +
                      (padded ? std::string("length written longer than it needs")
                              : "of " + std::to_string(ms) + " ms") +
                      " after frame " + std::to_string(m_frames);
                return false;
            }
            m_pauses.push_back(ms);
            m_pauseMs += ms;
            pauseDue = false;
            continue;
        }
        // An unknown type cannot be skipped, because no record says how long it is.
        if (type != kCheckpointRecord && type != kEndRecord) {
            why = "impossible value" + at(recordAt) + ": record type " + std::to_string(type);
            return false;
        }
        // Checkpoint and end records share this part, a frame count and a digest, so both are
        // checked here.
        uint64_t frame = 0;
        bool padded = false;
        const size_t frameAt = in.pos();
        if (!in.varint(frame, padded)) {
            why = "truncated: the file ends inside the digest of frame " + std::to_string(m_frames);
            return false;
        }
        if (padded) {
            why = "impossible value" + at(frameAt) + ": a frame count written longer than it needs";
            return false;
        }
        if (type == kEndRecord && digestDue) {
            why = "the end record" + at(recordAt) + " comes without the digest due after frame " +
                  std::to_string(m_frames);
            return false;
        }
        if (type == kEndRecord && pauseDue) {
            why = "the end record" + at(recordAt) +
                  " comes without the pause record due after frame " + std::to_string(m_frames);
            return false;
        }
        if (type == kCheckpointRecord && !digestDue) {
            why = "impossible value" + at(recordAt) + ": a digest after frame " +
                  std::to_string(m_frames) + ", between the ones every 30 frames";
            return false;
        }
        // The count repeats what the reader already knows, and so exposes frames that were lost or
        // added in between.
        if (frame != m_frames) {
            why = std::string(type == kEndRecord ? "the end record" : "a digest") + at(recordAt) +
                  " counts " + std::to_string(frame) + " frames, where " +
                  std::to_string(m_frames) + " were recorded";
            return false;
        }
        Checkpoint c;
        c.frame = frame;
        if (!readDigest(in, c.digest, frame, why)) {
            return false;
        }
        // The end record's digest joins the list too, so a game without frames has two entries for
        // frame 0: the start's and the end's.
        m_checkpoints.push_back(c);
        digestDue = false;
        if (type == kEndRecord) {
            // Files of earlier formats stop after the digest, and their ending stays Unknown.
            if (version >= kFirstFormatWithEnding) {
                const size_t endingAt = in.pos();
                uint8_t how = 0;
                if (!in.byte(how)) {
                    why = "truncated: the file ends inside the end record";
                    return false;
                }
                // The upper limit depends on the file's own format, so an ending added later is
                // refused in an older file.
                if (how == 0 || how > lastEndingOf(version)) {
                    why = "impossible value" + at(endingAt) + ": ending " + std::to_string(how) +
                          " in a format " + std::to_string(version) + " file";
                    return false;
                }
                if (how == static_cast<uint8_t>(Ending::GameOver) && c.digest.lives != 0) {
                    why = "impossible value" + at(endingAt) + ": a game over with " +
                          std::to_string(c.digest.lives) + " lives left";
                    return false;
                }
                m_ending = static_cast<Ending>(how);
            }
            break;
        }
    }
    if (!in.atEnd()) {
        why = std::to_string(in.left()) + " bytes after the end record";
        return false;
    }
    // A finished game without frames has its start placed after the end record, so there is
    // nothing to walk.
    if (m_frames == 0) {
        m_framesStart = in.pos();
    }
    return true;
}

// Gives one frame per call, passing over the checkpoints and pauses before it. The position and
// last tick carry over between calls, since each tick builds on the one before. The Replay has to
// outlive this object and must not read another file meanwhile.
bool Replay::Frames::next(Frame& f) {
    const std::vector<uint8_t>& b = m_replay->m_bytes;
    Input in(b.data(), b.size(), m_pos);
    std::string ignored;
    for (;;) {
        uint8_t type = 0;
        if (!in.byte(type) || type == kEndRecord) {
            return false;
        }
        // readFrame needs a sum to add to; nothing here uses it.
        uint64_t steps = 0;
        if (type == kFrameRecord) {
            // The file was read whole before, so this cannot fail; should it, the frames
            // end here.
            if (!readFrame(in, 0, m_lastTick, steps, f, ignored)) {
                return false;
            }
            // Moved only past a frame, so once the frames are over, further calls return false
            // again.
            m_pos = in.pos();
            return true;
        }
        // Receives a checkpoint's frame count or a pause's length; either is read only to get past
        // it.
        uint64_t frame;
        bool padded;
        if (type == kPauseRecord) {
            if (!in.varint(frame, padded)) {
                return false;
            }
            continue;
        }
        // Decoding the digest is the way to step over it, and the values are dropped.
        Digest d;
        if (type != kCheckpointRecord || !in.varint(frame, padded) ||
            !readDigest(in, d, frame, ignored)) {
            return false;
        }
    }
}

} // namespace replayfile
