// pace.h -- the pace rule of an online run: the play time a run's recording claims keeps step
// with the server's own clock since the run began, so that a game cannot be played slowed
// down, or made up ahead of time, and sent as if it were being played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

// What the bytes of a run received so far say about its time.
struct PaceFacts {
    uint64_t playMs = 0;    // ticks from the first frame to the last one read
    uint64_t pauseMs = 0;   // the real lengths of the pauses that have ended
    bool pauseOpen = false; // the last frame read began a pause whose length has not come yet
};

struct PaceRule {
    uint64_t aheadMs = 2000;         // the recording may run this far ahead of the clock
    uint64_t behindMs = 15000;       // and fall this far behind it, pauses aside
    uint64_t pauseBudgetMs = 120000; // the real time a run may spend in pauses, in all
};

// The rule applied to `facts` when the server's clock says `elapsedMs` since the run was
// created: empty when it holds, else why not, in one sentence.
std::string paceProblem(const PaceFacts& facts, uint64_t elapsedMs, const PaceRule& rule);

} // namespace server
