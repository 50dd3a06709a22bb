// replayjudge.cpp -- a recording's clock held against the pacing's bound, and the game's
// identity, both from the file's frames without replaying them.
#include "game/replayjudge.h"

#include "game/frame.h"
#include "game/verify.h"

#include <nettle/sha2.h>

#include <algorithm>

namespace {

// The pacing's own tick: the first of the frame's end (tempsActuel).
constexpr int kPacingTick = 1;

} // namespace

PaceJudgement judgePace(const replayfile::Replay& replay) {
    PaceJudgement j;
    replayfile::Replay::Frames frames(replay);
    replayfile::Frame f;
    uint64_t frame = 0, runFrom = 1;
    int windowStart = 0; // as the game starts it, before its first frame
    int lastTick = 0;
    Uint32 slept = 0; // what the pacing slept after the frame before
    int run = 0;      // frames so far on the last frame's end tick
    while (frames.next(f)) {
        ++frame;
        const int tick = static_cast<int32_t>(f.ticks[kPacingTick]);
        if (frame > 1) {
            // Forward only, the wrap included: the reader takes no step of 2^31 or more.
            const int64_t step = tickDiff(tick, lastTick);
            if (slept > 0) {
                const int64_t past = step - static_cast<int64_t>(slept);
                j.leastPastSleepMs = std::min(j.leastPastSleepMs, past);
                // Even a sleep the tolerance forgives moves the millisecond counter on.
                const int64_t least =
                    std::max<int64_t>(static_cast<int64_t>(slept) - kSleepToleranceMs, 1);
                if (step < least) {
                    j.playable = false;
                    j.why = "frame " + std::to_string(frame) + " ends " + std::to_string(step) +
                            " ms after frame " + std::to_string(frame - 1) +
                            ", whose pacing slept " + std::to_string(slept) +
                            " ms: a played game's clock goes on while the game sleeps";
                    return j;
                }
            }
            if (step == 0) {
                ++run;
            } else {
                run = 1;
                runFrom = frame;
            }
        } else {
            run = 1;
        }
        j.mostOnOneTick = std::max(j.mostOnOneTick, run);
        if (run > kMostFramesInOneMs) {
            j.playable = false;
            j.why = "frames " + std::to_string(runFrom) + " to " + std::to_string(frame) +
                    " all end on one millisecond, where a played game fits at most " +
                    std::to_string(kMostFramesInOneMs);
            return j;
        }
        // The game's own decision, on the tick it read.
        const PacingDecision p = pacingDecision(tick, windowStart);
        if (p.newWindow) {
            windowStart = tick;
            slept = 0;
        } else {
            slept = p.delayMs;
        }
        lastTick = tick;
    }
    return j;
}

std::string gameIdentity(const replayfile::Replay& replay) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    // What the hash covers, and its version: a change to it is a new tag.
    static const char kTag[] = "dodgecrater game 1";
    sha256_update(&ctx, sizeof kTag - 1, reinterpret_cast<const uint8_t*>(kTag));
    auto add32 = [&ctx](uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        sha256_update(&ctx, sizeof b, b);
    };
    add32(replay.header().seed);
    using namespace replayfile;
    replayfile::Replay::Frames frames(replay);
    Frame f;
    while (frames.next(f)) {
        // The rules see an arrow held when either the keyboard or the pad holds it.
        const uint16_t in = f.input;
        const uint8_t arrows = static_cast<uint8_t>((in | (in >> 4)) & 0x0f);
        uint8_t seen = arrows;
        if (in & kClic) {
            seen |= 1u << 4;
        }
        if (pauseCause(in) != PauseCause::None) {
            seen |= 1u << 5;
        }
        const uint8_t head[2] = {seen, static_cast<uint8_t>(f.tickCount)};
        sha256_update(&ctx, sizeof head, head);
        for (int i = 0; i < f.tickCount; ++i) {
            add32(f.ticks[i]);
        }
    }
    return sha256Hex(ctx);
}
