// Cube.cpp -- the player's crate: bounded movement, lives, and the crate with its life markers.
#include "world/Cube.h"

#include "util/sdlglutils.h"

namespace {

// Default step per move, in arena units; kept for the record, the caller passes the step.
constexpr double kDefaultStep = 0.1;

// Movement bounds on the crate's centre, in arena units, tested before each step. The +x
// bound sits 0.2 further out: that side of the arena faces the camera and has no wall.
constexpr double kMinX = -8.8;
constexpr double kMaxX = 9.0;
constexpr double kMinY = -8.8;
constexpr double kMaxY = 8.8;

// Lives and position of a new game.
constexpr int kStartLives = 3;

// Half the crate's side, in arena units.
constexpr double kHalf = 1.0;

// Where the row of life markers sits relative to the crate's centre, so that it lands just
// beyond the near plane in the lower left of the camera's view, and how far apart they are.
constexpr double kMarkerX = 5.5;
constexpr double kMarkerRowBack = 1.0; // first marker at y = -1
constexpr double kMarkerZ = 2.8;
constexpr double kMarkerSpacingDivisor = 3.8;
// Turn of each marker about y, in degrees, so that it faces the viewer.
constexpr double kMarkerTurnDeg = 150.0;
// Half the side of a marker square, in arena units.
constexpr double kMarkerHalf = 0.1;

// One corner of a textured quad: texture coordinate, then position.
struct Corner {
    double s, t;
    double x, y, z;
};

// The six faces, each with the same texture-coordinate sequence.
constexpr Corner kFaces[6][4] = {
    {{0, 1, kHalf, kHalf, kHalf},
     {0, 0, kHalf, kHalf, -kHalf},
     {1, 0, -kHalf, kHalf, -kHalf},
     {1, 1, -kHalf, kHalf, kHalf}},
    {{0, 1, kHalf, -kHalf, kHalf},
     {0, 0, kHalf, -kHalf, -kHalf},
     {1, 0, kHalf, kHalf, -kHalf},
     {1, 1, kHalf, kHalf, kHalf}},
    {{0, 1, -kHalf, -kHalf, kHalf},
     {0, 0, -kHalf, -kHalf, -kHalf},
     {1, 0, kHalf, -kHalf, -kHalf},
     {1, 1, kHalf, -kHalf, kHalf}},
    {{0, 1, -kHalf, kHalf, kHalf},
     {0, 0, -kHalf, kHalf, -kHalf},
     {1, 0, -kHalf, -kHalf, -kHalf},
     {1, 1, -kHalf, -kHalf, kHalf}},
    {{0, 1, kHalf, kHalf, kHalf},
     {0, 0, -kHalf, kHalf, kHalf},
     {1, 0, -kHalf, -kHalf, kHalf},
     {1, 1, kHalf, -kHalf, kHalf}},
    {{0, 1, kHalf, kHalf, -kHalf},
     {0, 0, -kHalf, kHalf, -kHalf},
     {1, 0, -kHalf, -kHalf, -kHalf},
     {1, 1, kHalf, -kHalf, -kHalf}},
};

constexpr Corner kMarker[4] = {
    {0, 1, kMarkerHalf, -kMarkerHalf, kMarkerHalf},
    {0, 0, kMarkerHalf, -kMarkerHalf, -kMarkerHalf},
    {1, 0, kMarkerHalf, kMarkerHalf, -kMarkerHalf},
    {1, 1, kMarkerHalf, kMarkerHalf, kMarkerHalf},
};

void emit(const Corner& c) {
    glTexCoord2d(c.s, c.t);
    glVertex3d(c.x, c.y, c.z);
}

} // namespace

Cube::Cube(double cubeX, double cubeY, int vie)
    : m_cubeX(cubeX), m_cubeY(cubeY), m_vitesse(kDefaultStep),
      m_texture1(loadTexture("data/crate03.jpg", true)), m_vie(vie) {}

bool Cube::existe() {
    return true;
}

// Each flag is tried in turn against its own bound, so a later flag sees where the earlier
// ones left the crate.
void Cube::deplacer(bool haut, bool bas, bool gauche, bool droite, double vitesse) {
    if (haut && m_cubeX > kMinX) {
        m_cubeX -= vitesse;
    }
    if (bas && m_cubeX < kMaxX) {
        m_cubeX += vitesse;
    }
    if (gauche && m_cubeY > kMinY) {
        m_cubeY -= vitesse;
    }
    if (droite && m_cubeY < kMaxY) {
        m_cubeY += vitesse;
    }
}

void Cube::retourner() {
    m_cubeX = 0;
    m_cubeY = 0;
    m_vie = kStartLives;
}

void Cube::dessinerCube() {
    glBindTexture(GL_TEXTURE_2D, m_texture1);
    // Left in place on purpose: the frame draws the skybox under it and undoes it later.
    glTranslated(m_cubeX, m_cubeY, 0);

    glBegin(GL_QUADS);
    for (const auto& face : kFaces) {
        for (const Corner& c : face) {
            emit(c);
        }
    }
    glEnd();

    glEnable(GL_BLEND);
    for (int i = 0; i < m_vie; ++i) {
        const double q = i / kMarkerSpacingDivisor;
        glTranslated(kMarkerX, q - kMarkerRowBack, kMarkerZ);
        glRotated(kMarkerTurnDeg, 0, 1, 0);
        glBegin(GL_QUADS);
        for (const Corner& c : kMarker) {
            emit(c);
        }
        glEnd();
        glRotated(-kMarkerTurnDeg, 0, 1, 0);
        glTranslated(-kMarkerX, kMarkerRowBack - q, -kMarkerZ);
    }
    glDisable(GL_BLEND);
}

void Cube::prendreDegats(bool oui) {
    if (oui) {
        ++m_vie;
    } else {
        --m_vie;
    }
}

double Cube::getX() const {
    return m_cubeX;
}

double Cube::getY() const {
    return m_cubeY;
}

int Cube::getLife() const {
    return m_vie;
}
