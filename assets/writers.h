// writers.h -- the file formats the generated data is saved in: JPEG, PNG and WAV.
#ifndef DODGECRATER_ASSETS_WRITERS_H
#define DODGECRATER_ASSETS_WRITERS_H

#include "assets/procedural.h"

#include <string>
#include <vector>

namespace gen {

// Baseline JPEG without chroma subsampling (colour detail is kept at full resolution,
// which the one-texel flame particles need). False when the file cannot be written.
bool writeJpeg(const std::string& path, const Image& image, int quality);

// 8-bit RGBA PNG with stored (uncompressed) deflate blocks: small pictures only.
bool writePng(const std::string& path, const Image& image);

// 16-bit mono PCM WAV; samples are nominally -1..1 and are clamped.
bool writeWav(const std::string& path, const std::vector<double>& samples, int sampleRate);

} // namespace gen

#endif
