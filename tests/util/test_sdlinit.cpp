// Starting SDL leaves the fatal signals alone: a crash must end the process, not run a
// handler that shuts SDL down from inside the signal.
#include "util/sdlinit.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(InitVideoWithRetry, InstallsNoHandlerForFatalSignals) {
    // In a child, so that the handlers seen are the ones this start installs. SDL installs
    // its handlers on every SDL_Init call, even when video is already up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGQUIT, SIGILL, SIGABRT};
        struct sigaction before[6], after[6];
        for (int i = 0; i < 6; ++i) {
            sigaction(signals[i], nullptr, &before[i]);
        }
        if (initVideoWithRetry(SDL_INIT_VIDEO) != 0) {
            _exit(2);
        }
        int changed = 0;
        for (int i = 0; i < 6; ++i) {
            sigaction(signals[i], nullptr, &after[i]);
            changed += before[i].sa_handler != after[i].sa_handler;
        }
        // No SDL_Quit: a display connection copied from this test program is not the
        // child's to close.
        _exit(changed == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "SDL video did not start";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a fatal signal got a handler";
}

} // namespace
