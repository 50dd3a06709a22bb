// main.cpp -- dodgecrater-assets: writes the game's default images and sounds into a
// folder, and optionally the launcher icon.
#include "assets/generators.h"
#include "assets/writers.h"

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

struct Picture {
    const char* name;
    std::function<gen::Image()> make;
};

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
    const Picture pictures[] = {
        {"metal091.jpg", [] { return gen::makeFloorPlate(kSurfaceSize); }},
        {"wall.jpg", [] { return gen::makeBrickWall(kSurfaceSize); }},
        {"crate03.jpg", [] { return gen::makeCrate(kSurfaceSize); }},
        {"flammes.jpg", [] { return gen::makeFlames(kSmallSize, false); }},
        {"flammes2.jpg", [] { return gen::makeFlames(kSmallSize, true); }},
        {"rocket_top.jpg", [] { return gen::makeRocketNose(kSmallSize); }},
        {"rocket_middle.jpg", [] { return gen::makeRocketBody(kSmallSize); }},
        {"rocket_bottom.jpg", [] { return gen::makeRocketTail(kSmallSize); }},
        {"rocket_motor.jpg", [] { return gen::makeRocketMotor(kSmallSize); }},
        {"islands_south.jpg", [] { return gen::makeSkyFace(SkyFace::South, kSkySize); }},
        {"islands_north.jpg", [] { return gen::makeSkyFace(SkyFace::North, kSkySize); }},
        {"islands_down.jpg", [] { return gen::makeSkyFace(SkyFace::Down, kSkySize); }},
        {"islands_up.jpg", [] { return gen::makeSkyFace(SkyFace::Up, kSkySize); }},
        {"islands_west.jpg", [] { return gen::makeSkyFace(SkyFace::West, kSkySize); }},
        {"islands_east.jpg", [] { return gen::makeSkyFace(SkyFace::East, kSkySize); }},
    };

    // Each file is made independently of the others, so they are shared out among a few
    // threads; the bytes do not depend on which thread makes which file.
    std::vector<std::function<bool()>> jobs;
    std::vector<std::string> paths;
    for (const Picture& p : pictures) {
        const std::string path = dir + "/" + p.name;
        paths.push_back(path);
        jobs.push_back([path, make = p.make] { return gen::writeJpeg(path, make(), kQuality); });
    }
    paths.push_back(dir + "/Boom.wav");
    jobs.push_back([path = paths.back()] {
        return gen::writeWav(path, gen::makeExplosionSound(), gen::kSampleRate);
    });
    paths.push_back(dir + "/Heal.wav");
    jobs.push_back([path = paths.back()] {
        return gen::writeWav(path, gen::makeHealSound(), gen::kSampleRate);
    });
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
