// main.cpp -- dodgecrater-assets: writes the game's default images and sounds (every
// file of the data list but the font) into a folder, and optionally the launcher icon.
#include "assets/generators.h"
#include "assets/writers.h"
#include "data_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSurfaceSize = 256; // floor, wall and crate: sharp at the game's distances
constexpr int kSmallSize = 128;   // rocket pieces and flames, small on screen
constexpr int kSkySize = 512;     // a face spans 90 degrees, about 700 pixels of the window
constexpr int kIconSize = 128;
constexpr int kQuality = 92; // JPEG quality: no visible blocks on smooth gradients
constexpr unsigned kMaxThreads = 4;

// How each generated file is made, by its name in the data list.
struct Maker {
    const char* name;
    std::function<bool(const std::string& path)> write;
};

bool jpeg(const std::string& path, const gen::Image& image) {
    return gen::writeJpeg(path, image, kQuality);
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTDIR [ICON.png]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "dodgecrater-assets: cannot create %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return 1;
    }

    using gen::SkyFace;
    using P = const std::string&;
    const Maker makers[] = {
        {"metal091.jpg", [](P p) { return jpeg(p, gen::makeFloorPlate(kSurfaceSize)); }},
        {"wall.jpg", [](P p) { return jpeg(p, gen::makeBrickWall(kSurfaceSize)); }},
        {"crate03.jpg", [](P p) { return jpeg(p, gen::makeCrate(kSurfaceSize)); }},
        {"flammes.jpg", [](P p) { return jpeg(p, gen::makeFlames(kSmallSize, false)); }},
        {"flammes2.jpg", [](P p) { return jpeg(p, gen::makeFlames(kSmallSize, true)); }},
        {"rocket_top.jpg", [](P p) { return jpeg(p, gen::makeRocketNose(kSmallSize)); }},
        {"rocket_middle.jpg", [](P p) { return jpeg(p, gen::makeRocketBody(kSmallSize)); }},
        {"rocket_bottom.jpg", [](P p) { return jpeg(p, gen::makeRocketTail(kSmallSize)); }},
        {"rocket_motor.jpg", [](P p) { return jpeg(p, gen::makeRocketMotor(kSmallSize)); }},
        {"islands_south.jpg",
         [](P p) { return jpeg(p, gen::makeSkyFace(SkyFace::South, kSkySize)); }},
        {"islands_north.jpg",
         [](P p) { return jpeg(p, gen::makeSkyFace(SkyFace::North, kSkySize)); }},
        {"islands_down.jpg",
         [](P p) { return jpeg(p, gen::makeSkyFace(SkyFace::Down, kSkySize)); }},
        {"islands_up.jpg", [](P p) { return jpeg(p, gen::makeSkyFace(SkyFace::Up, kSkySize)); }},
        {"islands_west.jpg",
         [](P p) { return jpeg(p, gen::makeSkyFace(SkyFace::West, kSkySize)); }},
        {"islands_east.jpg",
         [](P p) { return jpeg(p, gen::makeSkyFace(SkyFace::East, kSkySize)); }},
        {"Boom.wav",
         [](P p) { return gen::writeWav(p, gen::makeExplosionSound(), gen::kSampleRate); }},
        {"Heal.wav", [](P p) { return gen::writeWav(p, gen::makeHealSound(), gen::kSampleRate); }},
    };

    // Every file of the data list but the font, which the build copies from the system.
    // Each file is made independently of the others, so they are shared out among a few
    // threads; the bytes do not depend on which thread makes which file.
    std::vector<std::function<bool()>> jobs;
    std::vector<std::string> paths;
    for (const char* name : dodgecrater::kDataFiles) {
        if (endsWith(name, ".ttf")) {
            continue;
        }
        const Maker* maker = nullptr;
        for (const Maker& m : makers) {
            if (std::string(m.name) == name) {
                maker = &m;
            }
        }
        if (!maker) {
            std::fprintf(stderr, "dodgecrater-assets: no way to make %s\n", name);
            return 1;
        }
        paths.push_back(dir + "/" + name);
        jobs.push_back([path = paths.back(), write = maker->write] { return write(path); });
    }
    if (argc == 3) {
        paths.push_back(argv[2]);
        jobs.push_back(
            [path = paths.back()] { return gen::writePng(path, gen::makeIcon(kIconSize)); });
    }

    std::vector<char> done(jobs.size(), 0);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
            done[i] = jobs[i]() ? 1 : 0;
    };
    const unsigned threads =
        std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool)
        t.join();

    bool ok = true;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!done[i]) {
            std::fprintf(stderr, "dodgecrater-assets: cannot write %s\n", paths[i].c_str());
            ok = false;
        }
    return ok ? 0 : 1;
}
