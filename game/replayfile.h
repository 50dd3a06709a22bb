// replayfile.h -- the replay file: a header, then one record per frame with the input the
// frame drained and the ticks it read, and a digest of the game's state at the start,
// every 30 frames and at the end. Written and read here without SDL or GL, so that the
// reader can be fuzzed on its own; docs/replay-format.md describes the bytes.
#ifndef DODGECRATER_GAME_REPLAYFILE_H
#define DODGECRATER_GAME_REPLAYFILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace replayfile {

// Format 2 added how the game ended to the end record, format 3 the real length of each
// pause and the game over that ends an online run; formats 1 and 2 are still read.
constexpr unsigned kFormatVersion = 3;
constexpr unsigned kFirstFormatWithEnding = 2;
constexpr unsigned kFirstFormatWithPauses = 3;
constexpr uint64_t kCheckpointFrames = 30; // a digest after every this many frames
// A five-minute game takes about 200 KB; this is days of play, and still a size the
// reader holds in memory without thinking twice.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr size_t kMaxGameVersionLength = 32;
constexpr int kDigestRockets = 14;
constexpr int kDigestPools = 15; // the pickup's pool, then one per rocket
constexpr int kMaxLives = 3;
constexpr int kMaxTicksPerFrame = 4;

// Frame::input, bit by bit: the state of the input once the frame's events were handled.
enum InputBit : uint16_t {
    kKeyUp = 1u << 0, // the keyboard's arrows
    kKeyDown = 1u << 1,
    kKeyRight = 1u << 2,
    kKeyLeft = 1u << 3,
    kPadUp = 1u << 4, // the gamepad's hat and stick
    kPadDown = 1u << 5,
    kPadRight = 1u << 6,
    kPadLeft = 1u << 7,
    kClic = 1u << 8,        // a confirmation (a new game, when the crate has no lives)
    kClicByEnter = 1u << 9, // where it came from, any of the three
    kClicByMouse = 1u << 10,
    kClicByPad = 1u << 11,
    kQuit = 1u << 12,     // Escape or a close request: the last frame
    kPauseShift = 13,     // two bits: the PauseCause of a pause that began at the frame's end
    kTintTick = 1u << 15, // the frame read the death tint's clock: four ticks, not three
};
constexpr uint16_t kArrowBits = 0x00ff;
constexpr uint16_t kPauseMask = 3u << kPauseShift;
enum class PauseCause : uint8_t { None = 0, Key = 1, Pad = 2, Focus = 3 };

inline PauseCause pauseCause(uint16_t input) {
    return static_cast<PauseCause>((input & kPauseMask) >> kPauseShift);
}

// How a recorded game ended, as its end record says (format 2 on).
enum class Ending : uint8_t {
    Unknown = 0,      // a format 1 file, which does not say
    Escape = 1,       // the player pressed Escape
    WindowClosed = 2, // a close request from the window manager
    Interrupt = 3,    // SIGINT
    Terminate = 4,    // SIGTERM
    Hangup = 5,       // SIGHUP: the terminal went away
    QuitSignal = 6,   // SIGQUIT
    DisplayLost = 7,  // the connection to the X server broke (the server died, or xkill)
    DiskFull = 8,     // no room left on the disk for the next frames
    SizeLimit = 9,    // the largest file a reader takes, or the process's file size limit
    GameOver = 10,    // the last life lost: the end of an online run (format 3 on)
};
constexpr uint8_t kLastEnding = static_cast<uint8_t>(Ending::GameOver);
// The last ending a file of that format can hold.
inline uint8_t lastEndingOf(unsigned formatVersion) {
    return formatVersion >= kFirstFormatWithPauses ? kLastEnding
                                                   : static_cast<uint8_t>(Ending::SizeLimit);
}
// How an ending is named in messages ("Escape", "SIGHUP", "the display lost").
const char* endingName(Ending e);

// The most bytes one record can take: a frame (four ticks of five-byte varints), a digest
// or the end record. A writer that keeps this much room ahead can always end its file.
constexpr size_t kMaxFrameRecordBytes = 1 + 2 + 4 * 5;
constexpr size_t kDigestBytes = 1 + 4 * (5 + kDigestRockets + kDigestPools);
constexpr size_t kMaxCheckpointRecordBytes = 1 + 10 + kDigestBytes;
constexpr size_t kMaxEndRecordBytes = kMaxCheckpointRecordBytes + 1;
constexpr size_t kMaxPauseRecordBytes = 1 + 10;

struct Header {
    // What a reader found (0 before its two bytes are read, also after a refusal once they
    // are); what a writer writes.
    unsigned formatVersion = kFormatVersion;
    std::string gameVersion; // 1 to 32 printable ASCII characters
    uint32_t seed = 0;       // what the random generator was seeded with
    bool fullScreen = false; // the run mode: 1280 x 1024 full screen, or the window
};

// One frame: its input, and the ticks it read in the order it read them (the heal
// pickup's, then the end of the frame's two or three).
struct Frame {
    uint16_t input = 0;
    int tickCount = 0; // 3, or 4 with kTintTick
    uint32_t ticks[kMaxTicksPerFrame] = {};
};

// What a digest covers, each part on its own so that a difference can be named.
struct Digest {
    uint8_t lives = 0;
    int32_t score = 0;      // the live score
    int32_t finalScore = 0; // the score kept at game over
    uint32_t cube = 0;      // position
    uint32_t pickup = 0;    // position and flight
    uint32_t clocks = 0;    // the rules' tick variables
    uint32_t rockets[kDigestRockets] = {};
    uint32_t particles[kDigestPools] = {};
};
bool operator==(const Digest& a, const Digest& b);
inline bool operator!=(const Digest& a, const Digest& b) {
    return !(a == b);
}

// A digest and the number of frames played when it was taken: 0 at the start, then
// 30, 60 and so on, and the end.
struct Checkpoint {
    uint64_t frame = 0;
    Digest digest;
};

// 32-bit FNV-1a, for the parts of a digest. Here in full, so that the particles' digest (a
// few hundred thousand numbers) is hashed without a call for each.
class Hash {
  public:
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ p[i]) * 16777619u;
        }
    }
    // The bits themselves, low byte first: a replay is the same program on the same
    // numbers, so even the last bit of a position must come out the same.
    void add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            m_value = (m_value ^ static_cast<uint8_t>(bits >> (8 * i))) * 16777619u;
        }
    }
    void add(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            m_value = (m_value ^ static_cast<uint8_t>(u >> (8 * i))) * 16777619u;
        }
    }
    void add(bool v) { m_value = (m_value ^ (v ? 1u : 0u)) * 16777619u; }
    uint32_t value() const { return m_value; }

  private:
    uint32_t m_value = 2166136261u;
};

// Builds a file in memory, record by record; the owner writes out and empties bytes()
// when it likes. Records must come in the file's order: the header, the start digest,
// then frames, with a checkpoint after every 30th, a pause's length after a frame that
// began one (after its checkpoint), and the end.
class Writer {
  public:
    void header(const Header& h);
    void frame(const Frame& f);
    // After the header (the start), and after every 30th frame.
    void checkpoint(const Digest& d);
    // The real milliseconds that the pause begun by the last frame lasted. Formats 1 and 2
    // have no such record: nothing is written there.
    void pause(uint64_t ms);
    // Whether the last frame began a pause whose length is not written yet.
    bool pauseDue() const { return m_pauseDue; }
    // The end, after `frames()` frames; `d` is the state after the last of them.
    void end(const Digest& d, Ending how);

    std::vector<uint8_t>& bytes() { return m_bytes; }
    uint64_t frames() const { return m_frames; }
    bool checkpointDue() const { return m_frames % kCheckpointFrames == 0 && !m_checkpointDone; }

  private:
    friend std::vector<uint8_t> endRecord(uint64_t frames, const Digest& d, Ending how);
    friend std::vector<uint8_t> pauseRecord(uint64_t ms);
    void byte(uint8_t b) { m_bytes.push_back(b); }
    void varint(uint64_t v);
    void digest(const Digest& d);

    std::vector<uint8_t> m_bytes;
    uint64_t m_frames = 0;
    uint32_t m_lastTick = 0;
    bool m_checkpointDone = false;
    bool m_pauseDue = false;
    unsigned m_version = kFormatVersion;
};

// The bytes of an end record on their own, for a writer that ends its file at an earlier
// digest than the last frame it wrote (its frames past that digest cut off); and of a pause
// record, which goes before it when that digest's frame began a pause (format 3).
std::vector<uint8_t> endRecord(uint64_t frames, const Digest& d, Ending how);
std::vector<uint8_t> pauseRecord(uint64_t ms);

// A whole file, checked from end to end before anything plays: read() accepts exactly
// what Writer writes, and nothing that could not have come from a game.
class Replay {
  public:
    // False, with a one-line reason, for anything else. With `acceptCutShort`, a file that
    // only ends too early (no end record, or a record cut in the middle, after the start's
    // digest) is read up to its last complete record: cutShort() says so, with the reason.
    bool read(std::vector<uint8_t> bytes, std::string& why, bool acceptCutShort = false);

    const Header& header() const { return m_header; }
    // How the game ended: Ending::Unknown in a format 1 file.
    Ending ending() const { return m_ending; }
    // Whether the header was read whole (also after a refusal).
    bool headerRead() const { return m_headerRead; }
    bool cutShort() const { return m_cutShort; }
    // After a refusal: whether the bytes only ended too early (nothing in them is wrong, and
    // more of them may make a file), also before the start's digest.
    bool endedEarly() const { return m_endedEarly; }
    const std::string& cutReason() const { return m_cutReason; }
    uint64_t frameCount() const { return m_frames; }
    // Every digest, the start's first and the end's last.
    const std::vector<Checkpoint>& checkpoints() const { return m_checkpoints; }
    // The real length of each pause, in the order of the frames that began them (format 3).
    const std::vector<uint64_t>& pauses() const { return m_pauses; }
    // Those lengths added up, in milliseconds.
    uint64_t pauseMs() const { return m_pauseMs; }
    // Whether the last frame read began a pause whose length has not come yet: only in a
    // file cut short.
    bool pauseOpen() const { return m_pauseOpen; }
    // The last tick read less the first frame's first, its steps added up past the 32-bit
    // wrap: the play the frames recorded, pauses left out. 0 with no frame.
    uint64_t recordedPlayMs() const { return m_playMs; }

    // The frames, one after the other, from the first.
    class Frames {
      public:
        explicit Frames(const Replay& r) : m_replay(&r), m_pos(r.m_framesStart) {}
        // False after the last frame.
        bool next(Frame& f);

      private:
        const Replay* m_replay;
        size_t m_pos;
        uint32_t m_lastTick = 0;
    };

  private:
    std::vector<uint8_t> m_bytes;
    Header m_header = unread();
    uint64_t m_frames = 0;
    size_t m_framesStart = 0;
    bool m_lastQuit = false;
    std::vector<uint64_t> m_pauses;
    uint64_t m_pauseMs = 0;
    bool m_pauseOpen = false;
    uint64_t m_playMs = 0;
    Ending m_ending = Ending::Unknown;
    bool m_headerRead = false;
    bool m_cutShort = false;
    bool m_endedEarly = false;
    std::string m_cutReason;
    std::vector<Checkpoint> m_checkpoints;

    bool readRecords(std::string& why, size_t& lastWhole);
    // A header with no format version, until a file is read.
    static Header unread() {
        Header h;
        h.formatVersion = 0;
        return h;
    }
};

} // namespace replayfile

#endif
