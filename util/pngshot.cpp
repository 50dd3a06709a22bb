// pngshot.cpp -- screenshots as PNG files in the pictures folder.
#include "util/pngshot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More names than this for one second means something else is wrong.
constexpr int kMaxNameTries = 1000;

// stat follows links, so a link to a folder counts as one. A path that cannot be examined reads
// the same as one that is no folder.
bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_PICTURES_DIR in a user-dirs.dirs file: "$HOME/..." or an absolute path,
// in double quotes, as xdg-user-dirs-update writes it. Empty when the line is missing.
std::string userDirsPictures(const std::string& file, const std::string& home) {
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) {
        return std::string();
    }
    std::string found;
    char line[4096];
    const char key[] = "XDG_PICTURES_DIR=\"";
    while (std::fgets(line, sizeof line, f)) {
        // The key must start the line, so a line commented out with # is passed over. sizeof
        // counts the closing NUL, hence the - 1.
        if (std::strncmp(line, key, sizeof key - 1) != 0) {
            continue;
        }
        std::string v(line + sizeof key - 1);
        const size_t end = v.find('"');
        if (end == std::string::npos) {
            continue;
        }
        v.resize(end);
        // $HOME must end the value or be followed by a slash: with home /home/me, "$HOME/Shots"
        // becomes /home/me/Shots, while "$HOMES/x" stays unexpanded and fails the absolute-path
        // test below.
        if (v.compare(0, 5, "$HOME") == 0 && (v.size() == 5 || v[5] == '/')) {
            v = home + v.substr(5);
        }
        // The loop runs on after a match, so the last usable line wins, as a later assignment
        // would in a shell.
        if (!v.empty() && v[0] == '/') {
            found = v;
        }
    }
    std::fclose(f);
    return found;
}

// libpng requires that an error handler not return. The error pointer is the `why` that writePng
// registered, filled before the jump lands in its setjmp branch.
void pngError(png_structp png, png_const_charp message) {
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    *why = message;
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

} // namespace

std::string picturesFolder() {
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv ? homeEnv : "";
    const char* xdg = std::getenv("XDG_PICTURES_DIR");
    if (xdg && isFolder(xdg)) {
        return xdg;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config; with no home either,
    // the file lookup is skipped.
    const std::string configDir = config && config[0] == '/' ? std::string(config)
                                  : home.empty()             ? ""
                                                             : home + "/.config";
    if (!configDir.empty()) {
        const std::string fromFile = userDirsPictures(configDir + "/user-dirs.dirs", home);
        if (isFolder(fromFile)) {
            return fromFile;
        }
    }
    if (!home.empty() && isFolder(home + "/Pictures")) {
        return home + "/Pictures";
    }
    // The home folder is returned unchecked and may be empty, which saveScreenshot takes as the
    // current directory.
    return home;
}

bool writePng(std::FILE* out, const std::vector<unsigned char>& rgb, int width, int height,
              std::string& why) {
    // The signs are tested first, because a negative side cast to size_t would become huge. A 640
    // x 480 picture needs 921600 bytes.
    if (width <= 0 || height <= 0 ||
        rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        why = "no picture";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
    if (!png) {
        why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        why = "out of memory";
        return false;
    }
    // Built before setjmp, so that a jump out of libpng skips no destructor; the return in the
    // branch below frees it normally.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    // The fastest deflate and no row filters: a screenshot is taken during play, and this
    // is several times quicker than the defaults for a file less than twice the size.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The GL's bottom row is the file's last.
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        // Rows are taken as packed, with no padding. In a picture 3 rows high, file row 0 points
        // at buffer row 2. libpng only reads through these pointers, hence the const_cast.
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(rgb.data()) + static_cast<size_t>(height - 1 - y) * stride;
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // stdio may still hold the last bytes, so a full disk can first show at this flush.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool saveScreenshot(const std::string& folder, std::time_t when,
                    const std::vector<unsigned char>& rgb, int width, int height, std::string& path,
                    std::string& why) {
    std::tm local{};
    if (!localtime_r(&when, &local)) {
        why = "no local time";
        return false;
    }
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    const std::string base = (folder.empty() ? std::string(".") : folder) + "/dodgecrater-" + stamp;
    int fd = -1;
    // The first try has no suffix, the second gets -2, and the last -1000. Only a taken name leads
    // to another try; other errors would most likely hit the next name too.
    for (int n = 1; n <= kMaxNameTries && fd < 0; ++n) {
        path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
        // O_EXCL: a name taken, even by a link, is never opened.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        why = "cannot find a free name beside " + base + ".png";
        return false;
    }
    std::FILE* out = fdopen(fd, "wb");
    if (!out) {
        // The message is built before close and unlink, which may change errno. The descriptor is
        // still ours, since a failed fdopen does not take it over.
        why = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return false;
    }
    std::string reason;
    bool ok = writePng(out, rgb, width, height, reason);
    // fclose comes first in the test so that it runs even after a failed write; its own error is
    // reported only if there is no earlier reason.
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) {
        why = "cannot write " + path + ": " + reason;
        // O_EXCL means this call created the file, so removing it cannot delete an older picture.
        unlink(path.c_str());
    }
    return ok;
}
