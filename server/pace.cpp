// pace.cpp -- the pace rule, on its own so that it can be checked against a table of cases.
#include "server/pace.h"

#include <cstdio>

namespace server {

namespace {

std::string seconds(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

} // namespace

std::string paceProblem(const PaceFacts& facts, uint64_t elapsedMs, const PaceRule& rule) {
    if (facts.pauseMs > rule.pauseBudgetMs) {
        return "its pauses last " + seconds(facts.pauseMs) + " in all, over the " +
               seconds(rule.pauseBudgetMs) + " a run may pause";
    }
    const uint64_t recorded = facts.playMs + facts.pauseMs;
    if (recorded > elapsedMs + rule.aheadMs) {
        return "it records " + seconds(recorded) + " of play after " + seconds(elapsedMs) +
               " on the server's clock";
    }
    const uint64_t behind = elapsedMs > recorded ? elapsedMs - recorded : 0;
    if (behind <= rule.behindMs) {
        return "";
    }
    if (facts.pauseOpen) {
        // The open pause has lasted at least what the recording lags by beyond the lag any
        // run may have; with the pauses before it, it stays within the budget.
        const uint64_t open = behind - rule.behindMs;
        if (facts.pauseMs + open <= rule.pauseBudgetMs) {
            return "";
        }
        return "its pauses last over " + seconds(rule.pauseBudgetMs) + " in all";
    }
    return "it records " + seconds(recorded) + " of play after " + seconds(elapsedMs) +
           " on the server's clock, " + seconds(behind) + " behind where at most " +
           seconds(rule.behindMs) + " is allowed";
}

} // namespace server
