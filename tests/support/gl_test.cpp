// gl_test.cpp -- the shared window, feedback capture and small image files for tests.
#include "tests/support/gl_test.h"

#include "tests/support/png.h"

#include "util/sdlinit.h"

#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace testgl {

void ensureWindow(int width, int height, Uint32 extraFlags) {
    static bool open = false;
    if (open) {
        return;
    }
    if (initVideoWithRetry(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tests: no display: %s\n", SDL_GetError());
        std::abort();
    }
    if (!SDL_SetVideoMode(width, height, 32, SDL_OPENGL | extraFlags)) {
        std::fprintf(stderr, "tests: no GL window: %s\n", SDL_GetError());
        std::abort();
    }
    open = true;
}

std::vector<Primitive> windowFeedback(const std::function<void()>& draw) {
    // One buffer for the whole program, allocated at the first capture: captures cannot
    // nest (the GL has one render mode), and a fresh 16 MB for each one was a good part of
    // the GL tests' time.
    static std::vector<GLfloat> buf(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D_COLOR_TEXTURE, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    if (n < 0) {
        // A truncated list would let a test pass on half a picture.
        std::fprintf(stderr, "tests: feedback buffer overflow\n");
        std::abort();
    }

    std::vector<Primitive> prims;
    size_t i = 0;
    auto vertexAt = [&]() {
        Vertex v{};
        v.x = buf[i];
        v.y = buf[i + 1];
        v.z = buf[i + 2];
        v.r = buf[i + 3];
        v.g = buf[i + 4];
        v.b = buf[i + 5];
        v.a = buf[i + 6];
        v.s = buf[i + 7];
        v.t = buf[i + 8];
        i += 11; // r and q of the texture coordinate are not kept
        return v;
    };
    while (i < static_cast<size_t>(n)) {
        const GLint token = static_cast<GLint>(buf[i++]);
        Primitive p{Primitive::Other, {}};
        int count = 0;
        switch (token) {
        case GL_POINT_TOKEN:
            p.kind = Primitive::Point;
            count = 1;
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            p.kind = Primitive::Line;
            count = 2;
            break;
        case GL_POLYGON_TOKEN:
            p.kind = Primitive::Polygon;
            count = static_cast<int>(buf[i++]);
            break;
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            p.kind = Primitive::Bitmap;
            count = 1;
            break;
        case GL_PASS_THROUGH_TOKEN:
            ++i;
            continue;
        default:
            std::fprintf(stderr, "tests: unknown feedback token %d\n", token);
            std::abort();
        }
        for (int k = 0; k < count; ++k) {
            p.vertices.push_back(vertexAt());
        }
        prims.push_back(p);
    }
    return prims;
}

std::vector<Primitive> captureFeedback(const std::function<void()>& draw, double range) {
    const int size = 4096;
    GLint oldViewport[4];
    glGetIntegerv(GL_VIEWPORT, oldViewport);
    GLint oldMode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &oldMode);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-range, range, -range, range, -range, range);
    glViewport(0, 0, size, size);
    glMatrixMode(static_cast<GLenum>(oldMode));

    std::vector<Primitive> prims = windowFeedback(draw);

    glGetIntegerv(GL_MATRIX_MODE, &oldMode);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(oldMode));
    glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);

    // The capture maps +-range onto the viewport in x and y, and onto the depth range
    // in z (glOrtho flips z: near -range is depth 0).
    for (Primitive& p : prims) {
        for (Vertex& v : p.vertices) {
            v.x = (v.x / size) * 2.0 * range - range;
            v.y = (v.y / size) * 2.0 * range - range;
            v.z = -((v.z * 2.0 - 1.0) * range);
        }
    }
    return prims;
}

std::vector<Vertex> allVertices(const std::vector<Primitive>& prims) {
    std::vector<Vertex> out;
    for (const auto& p : prims) {
        out.insert(out.end(), p.vertices.begin(), p.vertices.end());
    }
    return out;
}

std::array<double, 16> currentMatrix(GLenum which) {
    std::array<double, 16> m{};
    glGetDoublev(which, m.data());
    return m;
}

GLint boundTexture2D() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

std::array<double, 4> currentColor() {
    std::array<double, 4> c{};
    glGetDoublev(GL_CURRENT_COLOR, c.data());
    return c;
}

double matrixDiff(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    double d = 0;
    for (int k = 0; k < 16; ++k) {
        d = std::fmax(d, std::fabs(a[k] - b[k]));
    }
    return d;
}

std::set<std::string> listDir(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.insert(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

namespace {

// The folders this test program made, removed when it exits. A child that a death test
// forks leaves them alone: its parent is still using them.
struct MadeFolders {
    pid_t owner = getpid();
    std::vector<std::string> paths;
    ~MadeFolders() {
        if (getpid() != owner) {
            return;
        }
        for (const std::string& p : paths) {
            std::error_code ignored;
            std::filesystem::remove_all(p, ignored);
        }
    }
};

MadeFolders& madeFolders() {
    static MadeFolders folders;
    return folders;
}

} // namespace

std::string tempDir(const std::string& tag) {
    std::string pattern = "/tmp/dodgecrater-" + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    if (!made) {
        return std::string("/tmp");
    }
    madeFolders().paths.emplace_back(made);
    return std::string(made);
}

std::string writeImage(const std::string& name, int w, int h, const std::vector<Uint32>& rgba,
                       bool withAlpha) {
    // PNG, one of the formats the loaders accept; it keeps alpha, which SDL 1.2's BMP
    // writer does not.
    static const std::string dir = tempDir("img");
    const std::string path = dir + "/" + name + ".png";
    const std::vector<unsigned char> png =
        testpng::encode(w, h, std::vector<uint32_t>(rgba.begin(), rgba.end()), withAlpha);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return path;
    }
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return path;
}

} // namespace testgl
