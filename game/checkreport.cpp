// checkreport.cpp -- a check's report: the replayed game's counts, progress and verdict.
#include "game/checkreport.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A long check says how far it is, on a terminal only, every so often; the line is
// rewritten in place and cleared at the end.
constexpr uint64_t kProgressFrames = 512;
constexpr auto kProgressAfter = std::chrono::seconds(5);
constexpr auto kProgressEvery = std::chrono::milliseconds(500);

// Returns without writing until the check has run for kProgressAfter, while the last line is
// younger than kProgressEvery, or when stderr is no terminal, so a redirected log gets no escape
// codes. The \r goes back to the line's start and \033[K wipes what a longer earlier line left
// behind.
void showProgress(ReplaySession& r) {
    const auto now = std::chrono::steady_clock::now();
    if (now - r.checkStarted < kProgressAfter ||
        (r.progressShown && now - r.progressShownAt < kProgressEvery) || !isatty(STDERR_FILENO)) {
        return;
    }
    const uint64_t total = r.file.frameCount();
    // Frame 512 of 2048 shows 25%; a file with no frames shows 100% instead of dividing by zero.
    std::fprintf(stderr, "\rdodgecrater: checking %s: frame %llu of %llu (%d%%)\033[K",
                 shownFileName(r.path).c_str(), static_cast<unsigned long long>(r.frame),
                 static_cast<unsigned long long>(total),
                 total ? static_cast<int>(r.frame * 100 / total) : 100);
    std::fflush(stderr);
    r.progressShown = true;
    r.progressShownAt = now;
}

// Writes only if a progress line is on screen, so a short or redirected check leaves stderr
// untouched.
void clearProgress(ReplaySession& r) {
    if (r.progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        r.progressShown = false;
    }
}

std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// Works by comparing this frame's lives with r.previousLives: a fall to 0 ends a game, a rise from
// 0 starts the next. It has to run once for each replayed frame, in order, or those edges and the
// time sums are lost.
void countReplayEvents(GameState& s, ReplaySession& r) {
    ReplaySummary& m = r.summary;
    const int lives = static_cast<int>(s.controle->getCubeLife());
    const uint16_t in = r.record.input;
    // The frame's end as the pacing read it; steps of the 32-bit tick add up in 64 bits.
    const uint64_t before = m.playTimeMs;
    // The unsigned 32-bit difference survives the tick's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. A
    // frame without a second tick adds nothing and leaves lastEndTick alone, so the next one that
    // has it covers the whole gap.
    if (r.record.tickCount > 1) {
        m.playTimeMs += static_cast<uint32_t>(r.record.ticks[1] - m.lastEndTick);
        m.lastEndTick = r.record.ticks[1];
    }
    if (m.games.empty()) {
        m.games.emplace_back();
    }
    // This reference is good only until the push_back below, which may move the vector's elements.
    GameTally& game = m.games.back();
    // A finished game's tally stays frozen while the game over is shown. The frame that takes the
    // last life still counts here, since over is set only afterwards, and it takes the final score
    // from roquetteZapEncre.
    if (!game.over) {
        game.frames = r.frame - m.gameStartFrame;
        game.playTimeMs = m.playTimeMs - m.gameStartMs;
        game.finalScore = lives > 0 ? s.roquetteZappees : s.roquetteZapEncre;
    }
    // Needs the previous frame's lives, so that a game over lasting many frames is counted once.
    if (r.previousLives > 0 && lives == 0) {
        ++m.gameOvers;
        m.firstGameOver = m.firstGameOver ? m.firstGameOver : r.frame;
        game.over = true;
    }
    if (s.hits > 0 && !m.firstHit) {
        m.firstHit = r.frame;
    }
    if (s.pickups > 0 && !m.firstPickup) {
        m.firstPickup = r.frame;
    }
    if (r.previousLives == 0 && lives > 0) {
        // A new game: counted from the frame before this one, where the last one's view ended.
        m.gameStartFrame = r.frame - 1;
        m.gameStartMs = before;
        // Starting one frame back makes this frame the new game's first: a restart at frame 901
        // sets the start to 900, so 901 counts as 1 and 902 gives 2. The time starts at `before`
        // for the same reason, leaving this frame's milliseconds to the new game.
        GameTally next;
        next.frames = 1;
        m.games.push_back(next);
        // Only a confirmation brings the crate back; a few may have come together.
        const uint16_t from[3] = {replayfile::kClicByEnter, replayfile::kClicByMouse,
                                  replayfile::kClicByPad};
        // The first bit found wins, so one restart adds one count even when Enter and a click
        // share the frame. The order of `from` is also the order in which checkReport labels
        // restarts: Enter, click, pad.
        for (int k = 0; k < 3; ++k) {
            if (in & from[k]) {
                ++m.restarts[k];
                break;
            }
        }
    }
    // Only after both comparisons above; set earlier, it would hide each game over and restart.
    r.previousLives = lives;
    const replayfile::PauseCause cause = replayfile::pauseCause(in);
    if (cause != replayfile::PauseCause::None) {
        // None has no slot, hence the minus one; checkReport prints the slots as P, pad and focus,
        // so the enum's order matters.
        ++m.pauses[static_cast<int>(cause) - 1];
    }
    // Keyboard and pad bits are taken together: up on the keys with left on the pad counts as a
    // diagonal.
    const auto held = [in](int a) { return (in & (kKeyBits[a] | kPadBits[a])) != 0; };
    if ((held(kArrowUp) || held(kArrowDown)) && (held(kArrowLeft) || held(kArrowRight))) {
        ++m.diagonalFrames;
    }
    if (in & (replayfile::kPadUp | replayfile::kPadDown | replayfile::kPadRight |
              replayfile::kPadLeft)) {
        ++m.padFrames;
    }
}

// The frame test comes first, so the clock and the terminal are looked at only once in
// kProgressFrames frames.
void showCheckProgress(ReplaySession& r) {
    if (r.frame % kProgressFrames == 0) {
        showProgress(r);
    }
}

// The progress line goes first, or the verdict could be printed onto the end of it.
int giveCheckVerdict(GameState& s) {
    ReplaySession& r = *s.replay;
    clearProgress(r);
    VerifyReport report = checkReport(s);
    return reportVerdict(report, r.json);
}

// Copies the counts before judging, so that even a failed check reports what it had replayed. The
// verdicts are then tried in a fixed order, the first that fits returning: unusable, diverged, not
// checked, cut short, matched.
VerifyReport checkReport(const GameState& s) {
    const ReplaySession& r = *s.replay;
    const ReplaySummary& m = r.summary;
    VerifyReport v;
    v.file = r.path;
    v.haveSha256 = !r.sha256.empty();
    v.sha256 = r.sha256;
    // A check replays only a recording judged playable (game/verify.cpp).
    v.paceJudged = v.playable = true;
    v.gameId = r.gameId;
    v.format = r.file.header().formatVersion;
    v.haveGameVersion = true;
    v.gameVersion = r.file.header().gameVersion;
    v.frames = r.file.frameCount();
    v.playTimeMs = m.playTimeMs;
    v.matchedThrough = r.lastMatched;
    v.games = m.games;
    v.hits = s.hits;
    v.pickups = s.pickups;
    v.livesBack = s.livesGivenBack;
    v.gameOvers = m.gameOvers;
    v.restarts = m.restarts[0] + m.restarts[1] + m.restarts[2];
    v.pauses = m.pauses[0] + m.pauses[1] + m.pauses[2];
    v.pauseMs = r.file.pauseMs();
    v.ending = static_cast<int>(r.file.ending());
    const std::string name = shownFileName(r.path);
    if (!r.unusable.empty()) {
        v.verdict = Verdict::Unusable;
        v.message = r.unusable;
        // A reason here means the pace was judged and refused; without one the file was unusable
        // for another cause and its pace counts as not judged.
        v.paceJudged = !r.notPlayableReason.empty();
        v.playable = false;
        v.notPlayableReason = r.notPlayableReason;
        return v;
    }
    if (r.diverged) {
        v.verdict = Verdict::Diverged;
        v.message = name + ": " + r.status;
        return v;
    }
    // Reaching the last frame is not enough: a checkpoint still waiting to be compared also leaves
    // the recording unchecked. This stands before the cut short test, so a cut short file too must
    // have been replayed to its end.
    if (r.frame < r.file.frameCount() || r.nextCheckpoint < r.file.checkpoints().size()) {
        v.verdict = Verdict::NotChecked;
        v.message = name + ": " + (r.stopReason.empty() ? "stopped" : r.stopReason) + " at frame " +
                    std::to_string(r.frame) + " of " + std::to_string(r.file.frameCount()) +
                    "; not checked";
        return v;
    }
    // 0 means it never happened: a frame counts from 1.
    auto first = [](const char* what, uint64_t frame) {
        return frame ? std::string("first ") + what + " at frame " + std::to_string(frame)
                     : std::string("no ") + what;
    };
    char tenths[32];
    // Milliseconds to seconds with one decimal: 83456 gives "83.5".
    std::snprintf(tenths, sizeof tenths, "%.1f", static_cast<double>(m.playTimeMs) / 1000.0);
    const size_t digests = r.file.checkpoints().size();
    const std::string counts =
        plural(s.hits, "hit", "hits") + ", " + plural(m.gameOvers, "game over", "game overs") +
        ", " + plural(v.restarts, "restart", "restarts") + " (Enter " +
        std::to_string(m.restarts[0]) + ", click " + std::to_string(m.restarts[1]) + ", pad " +
        std::to_string(m.restarts[2]) + "), " + plural(s.pickups, "pickup", "pickups") + " (" +
        plural(s.livesGivenBack, "life", "lives") + " back), " +
        plural(v.pauses, "pause", "pauses") + " (P " + std::to_string(m.pauses[0]) + ", pad " +
        std::to_string(m.pauses[1]) + ", focus " + std::to_string(m.pauses[2]) + "), " +
        plural(m.diagonalFrames, "frame", "frames") + " with a diagonal, " +
        std::to_string(m.padFrames) + " with the pad; " + first("hit", m.firstHit) + ", " +
        first("game over", m.firstGameOver) + ", " + first("pickup", m.firstPickup);
    if (r.file.cutShort()) {
        v.verdict = Verdict::CutShort;
        // Gives both the file's length and the last matched frame, as frames after the last digest
        // were replayed with nothing to compare them to.
        v.message = name + ": cut short at frame " + std::to_string(r.file.frameCount()) +
                    "; matched through frame " + std::to_string(r.lastMatched) + " (" +
                    plural(static_cast<long>(digests), "digest", "digests") + ", " + tenths +
                    " s of play): " + counts;
        return v;
    }
    v.verdict = Verdict::Matched;
    v.message = name + ": all " + std::to_string(digests) + " digests match over " +
                plural(static_cast<long>(r.file.frameCount()), "frame", "frames") + " (" + tenths +
                " s of play): " + counts;
    return v;
}
