// fonctions.cpp -- the arena geometry: a 20 x 20 floor at z = -1 with low walls on
// three sides; the +x side, where the camera stands, is open.
#include "game/fonctions.h"

namespace {

struct Corner {
    double s, t;
    double x, y, z;
};

// Floor texture repeats 10 x 10 times; walls 10 or 12 times along and once across.
constexpr Corner kFloor[4] = {
    {0, 10, 10, 10, -1}, {0, 0, -10, 10, -1}, {10, 0, -10, -10, -1}, {10, 10, 10, -10, -1}};

constexpr Corner kWalls[8][4] = {
    // inner face, y = 10
    {{0, 1, 10, 10, 1}, {0, 0, 10, 10, -1}, {10, 0, -10, 10, -1}, {10, 1, -10, 10, 1}},
    // top strip, y 10 to 12
    {{0, 1, 10, 10, 1}, {0, 0, 10, 12, 1}, {10, 0, -10, 12, 1}, {10, 1, -10, 10, 1}},
    // inner face, x = -10
    {{0, 10, -10, -10, -1}, {0, 0, -10, 10, -1}, {1, 0, -10, 10, 1}, {1, 10, -10, -10, 1}},
    // top strip, x -12 to -10
    {{0, 12, -10, -12, 1}, {0, 0, -10, 12, 1}, {1, 0, -12, 12, 1}, {1, 12, -12, -12, 1}},
    // inner face, y = -10
    {{0, 1, 10, -10, 1}, {0, 0, 10, -10, -1}, {10, 0, -10, -10, -1}, {10, 1, -10, -10, 1}},
    // top strip, y -12 to -10
    {{0, 1, 10, -10, 1}, {0, 0, 10, -12, 1}, {10, 0, -10, -12, 1}, {10, 1, -10, -10, 1}},
    // outer face, x = 12, dropping to z = -6
    {{0, 12, 12, -12, -6}, {0, 0, 12, 12, -6}, {1, 0, 12, 12, 1}, {1, 12, 12, -12, 1}},
    // top strip, x 10 to 12
    {{0, 12, 10, -12, 1}, {0, 0, 10, 12, 1}, {1, 0, 12, 12, 1}, {1, 12, 12, -12, 1}},
};

void emit(const Corner& c) {
    glTexCoord2d(c.s, c.t);
    glVertex3d(c.x, c.y, c.z);
}

} // namespace

void dessiner(GLuint* texture2, GLuint* texture3) {
    glBindTexture(GL_TEXTURE_2D, *texture2);
    glBegin(GL_QUADS);
    for (const Corner& c : kFloor) {
        emit(c);
    }
    glEnd();

    glBindTexture(GL_TEXTURE_2D, *texture3);
    glBegin(GL_QUADS);
    for (const auto& quad : kWalls) {
        for (const Corner& c : quad) {
            emit(c);
        }
    }
    glEnd();
}
