// replay_variants.h -- one recorded game in the byte variants that change its file but not
// its game (the ending byte, the run mode, format 1, where a confirmation came from, the
// keyboard's arrows written as the pad's, the last frame's quit bit, a pause's cause), made
// by rewriting it record by record with the replay file's own reader and writer. Header
// only: the game's tests and the server's (which compile game/replayfile.cpp alone) share it.
#pragma once

#include "game/replayfile.h"

#include <functional>
#include <string>
#include <vector>

namespace replayvariants {

using namespace replayfile;

// Each frame's input as `edit` changes it (its arguments: the frame, from 1, the input, and
// whether it is the last frame); the digests, ticks and records in the file's order.
inline std::vector<uint8_t> rewrite(const Replay& r, const Header& h, Ending ending,
                                    const std::function<uint16_t(uint64_t, uint16_t, bool)>& edit) {
    Writer w;
    w.header(h);
    const std::vector<Checkpoint>& digests = r.checkpoints();
    size_t next = 0;
    // Every digest but the end's, after the frame it was taken at.
    auto digestsUpTo = [&](uint64_t frame) {
        while (next + 1 < digests.size() && digests[next].frame == frame) {
            w.checkpoint(digests[next++].digest);
        }
    };
    digestsUpTo(0);
    Replay::Frames frames(r);
    Frame f;
    uint64_t n = 0;
    size_t pause = 0; // the lengths of the pauses, in a file that has them
    while (frames.next(f)) {
        ++n;
        f.input = edit(n, f.input, n == r.frameCount());
        w.frame(f);
        digestsUpTo(n);
        if (w.pauseDue()) {
            w.pause(pause < r.pauses().size() ? r.pauses()[pause++] : 0);
        }
    }
    w.end(digests.back().digest, ending);
    return w.bytes();
}

struct Variant {
    std::string what;
    std::vector<uint8_t> bytes;
};

// The recording as it is, then seven variants of it, each with other bytes and the same game.
// `bytes` must be a whole recording with an Enter confirmation, keyboard arrows and a pause,
// or some variant would come out as the recording itself.
inline std::vector<Variant> sameGame(const std::vector<uint8_t>& bytes, std::string& why) {
    Replay r;
    if (!r.read(bytes, why)) {
        return {};
    }
    const Header h = r.header();
    const Ending ending = r.ending();
    const auto same = [](uint64_t, uint16_t in, bool) { return in; };
    std::vector<Variant> v;
    v.push_back({"as recorded", bytes});
    // The other format, and a format 2 file with an ending byte the other one does not have.
    Header otherFormat = h;
    Header format2 = h;
    format2.formatVersion = 2;
    otherFormat.formatVersion = h.formatVersion == 1 ? 2 : 1;
    const Ending format2Ending = h.formatVersion == 1 ? Ending::Escape : ending;
    v.push_back({"format " + std::to_string(otherFormat.formatVersion),
                 rewrite(r, otherFormat, format2Ending, same)});
    v.push_back(
        {"another ending byte",
         rewrite(r, format2,
                 format2Ending == Ending::WindowClosed ? Ending::Escape : Ending::WindowClosed,
                 same)});
    Header otherMode = h;
    otherMode.fullScreen = !h.fullScreen;
    v.push_back({"the other run mode", rewrite(r, otherMode, ending, same)});
    v.push_back({"a click for an Enter", rewrite(r, h, ending, [](uint64_t, uint16_t in, bool) {
                     return (in & kClicByEnter) ? uint16_t((in & ~kClicByEnter) | kClicByMouse)
                                                : in;
                 })});
    v.push_back({"the keyboard's arrows as the pad's",
                 rewrite(r, h, ending, [](uint64_t, uint16_t in, bool) {
                     const uint16_t keys = in & 0x0f;
                     return uint16_t((in & ~0x0f) | (keys << 4));
                 })});
    v.push_back({"no quit bit on the last frame",
                 rewrite(r, h, ending, [](uint64_t, uint16_t in, bool last) {
                     return last ? uint16_t(in & ~kQuit) : in;
                 })});
    v.push_back({"another pause cause", rewrite(r, h, ending, [](uint64_t, uint16_t in, bool) {
                     const unsigned cause = (in & kPauseMask) >> kPauseShift;
                     const unsigned other = cause == 0 ? 0 : cause % 3 + 1; // 1 -> 2 -> 3 -> 1
                     return uint16_t((in & ~kPauseMask) | (other << kPauseShift));
                 })});
    return v;
}

} // namespace replayvariants
