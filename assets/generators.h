// generators.h -- every picture and sound of the default data set, each made from
// fixed seeds so that the same bytes come out at every build.
#ifndef DODGECRATER_ASSETS_GENERATORS_H
#define DODGECRATER_ASSETS_GENERATORS_H

#include "assets/procedural.h"

#include <vector>

namespace gen {

// Arena textures; both repeat over the arena, so each joins its own edges.
Image makeFloorPlate(int size);
Image makeBrickWall(int size);

Image makeCrate(int size);

// Particle and pickup flames; every texel is bright, since a particle shows one texel.
Image makeFlames(int size, bool healing);

// The rocket's pieces, laid out for GLU quadric texture coordinates: s around the
// axis, t from the back of a piece (image bottom) to its front (image top).
Image makeRocketNose(int size);
Image makeRocketBody(int size);
Image makeRocketTail(int size);
Image makeRocketMotor(int size); // a disk: planar coordinates, centre at (0.5, 0.5)

// The launcher icon: the crate seen from a corner, on a transparent background.
Image makeIcon(int size);

enum class SkyFace { South, North, Down, Up, West, East };

// One face of the island skybox, rendered from a single scene over view directions.
Image makeSkyFace(SkyFace face, int size);

constexpr int kSampleRate = 44100; // Hz

// Mono samples in -1..1, peak-normalised.
std::vector<double> makeExplosionSound();
std::vector<double> makeHealSound();

} // namespace gen

#endif
