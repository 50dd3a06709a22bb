// digest.h -- the digest of the game's state a recording keeps, and how two digests differ.
#ifndef DODGECRATER_GAME_DIGEST_H
#define DODGECRATER_GAME_DIGEST_H

#include "game/frame.h"
#include "game/replayfile.h"

#include <string>

// The digest of the game's state as the file keeps it.
replayfile::Digest digestOf(GameState& s);
// What differs between two digests, named ("rocket 3, the particles of rocket 3").
std::string describeDifference(const replayfile::Digest& now, const replayfile::Digest& recorded);

#endif
