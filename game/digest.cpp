// digest.cpp -- the digest of the game's state a recording keeps, and how two digests differ.
#include "game/digest.h"

#include <vector>

using replayfile::Digest;
using replayfile::Hash;

namespace {

// Hashes every particle of the pool, inactive ones included. The fields and their order are part
// of what recordings hold: changing either makes the digests of existing recordings stop matching.
uint32_t poolHash(const ParticlePool& pool) {
    Hash h;
    for (const Explosion& p : pool) {
        const Explosion::State v = p.state();
        h.add(v.active);
        h.add(v.existe);
        // The braces need all values to be of one type, so a field of another type wants an add of
        // its own, like the two flags above.
        for (double d : {v.life, v.fade, v.r, v.g, v.b, v.x, v.y, v.z, v.xi, v.yi, v.zi, v.xg, v.yg,
                         v.zg, v.xtranslate, v.ytranslate}) {
            h.add(d);
        }
    }
    return h.value();
}

} // namespace

// Keeps lives and scores as plain numbers, so that describeDifference can quote both values, and
// folds the rest into hashes, which can only tell that something differs. Lives are narrowed to 8
// bits.
Digest digestOf(GameState& s) {
    Controle& c = *s.controle;
    Digest d;
    d.lives = static_cast<uint8_t>(c.getCubeLife());
    d.score = s.roquetteZappees;
    d.finalScore = s.roquetteZapEncre;
    Hash cube;
    cube.add(c.getCubeX());
    cube.add(c.getCubeY());
    d.cube = cube.value();
    Hash pickup;
    pickup.add(c.getVieX());
    pickup.add(c.getVieY());
    pickup.add(c.pickupFlying());
    d.pickup = pickup.value();
    Hash clocks;
    // All eight share one hash, so a difference in one of them is reported simply as "the clocks".
    for (int t : {s.tempsActuel, s.tempsPrecedent, s.tempsActuel2, s.tempsPrecedent2,
                  s.tempsActuel3, s.tempsPrecedent3, s.tempsActuel4, s.tempsPrecedent4}) {
        clocks.add(static_cast<int32_t>(t));
    }
    d.clocks = clocks.value();
    // One hash for each rocket lets a difference name the rocket. describeDifference walks these
    // slots by kDigestRockets, so the two constants go together.
    for (int j = 0; j < kRocketsInPlay; ++j) {
        Hash h;
        h.add(c.getRoquetteX(j));
        h.add(c.getRoquetteY(j));
        h.add(static_cast<int32_t>(c.getRoquetteZap(j)));
        d.rockets[j] = h.value();
    }
    // Slot 0 is the pickup's pool and rocket j's is slot 1 + j, so rocket 3 is in slot 4;
    // describeDifference relies on the same shift.
    d.particles[0] = poolHash(*s.particulesBleu);
    for (int j = 0; j < kRocketsInPlay; ++j) {
        d.particles[1 + j] = poolHash((*s.particules)[static_cast<size_t>(j)]);
    }
    return d;
}

// Lists the differing parts in a fixed order, for example "the cube, lives 2 (recorded 3), the
// clocks", and returns "nothing" when all fields agree.
std::string describeDifference(const Digest& now, const Digest& recorded) {
    std::vector<std::string> parts;
    if (now.cube != recorded.cube) {
        parts.push_back("the cube");
    }
    if (now.lives != recorded.lives) {
        parts.push_back("lives " + std::to_string(now.lives) + " (recorded " +
                        std::to_string(recorded.lives) + ")");
    }
    if (now.score != recorded.score) {
        parts.push_back("score " + std::to_string(now.score) + " (recorded " +
                        std::to_string(recorded.score) + ")");
    }
    if (now.finalScore != recorded.finalScore) {
        parts.push_back("final score " + std::to_string(now.finalScore) + " (recorded " +
                        std::to_string(recorded.finalScore) + ")");
    }
    for (int j = 0; j < replayfile::kDigestRockets; ++j) {
        if (now.rockets[j] != recorded.rockets[j]) {
            parts.push_back("rocket " + std::to_string(j));
        }
    }
    if (now.pickup != recorded.pickup) {
        parts.push_back("the pickup");
    }
    if (now.particles[0] != recorded.particles[0]) {
        parts.push_back("the pickup's particles");
    }
    for (int j = 0; j < replayfile::kDigestRockets; ++j) {
        if (now.particles[1 + j] != recorded.particles[1 + j]) {
            parts.push_back("the particles of rocket " + std::to_string(j));
        }
    }
    if (now.clocks != recorded.clocks) {
        parts.push_back("the clocks");
    }
    std::string out;
    for (const std::string& p : parts) {
        out += (out.empty() ? "" : ", ") + p;
    }
    return out.empty() ? "nothing" : out;
}
