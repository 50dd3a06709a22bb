// Skybox.cpp -- the distant scenery: six inward-facing textured faces around the origin.
#include "effects/Skybox.h"

#include "util/sdlglutils.h"

namespace {

// Half the box's edge, in world units: well inside the far plane, far outside the arena.
constexpr double kHalfSize = 30.0;

// Binds a face's texture and stops it from wrapping, so the faces meet without seams.
void bindFace(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

Skybox::Skybox(float x, float y, float z, float width, float height, float length)
    : m_x(x), m_y(y), m_z(z), m_width(width), m_height(height), m_length(length),
      m_texture1(loadTexture("data/islands_south.jpg", true)),
      m_texture2(loadTexture("data/islands_north.jpg", true)),
      m_texture3(loadTexture("data/islands_down.jpg", true)),
      m_texture4(loadTexture("data/islands_up.jpg", true)),
      m_texture5(loadTexture("data/islands_west.jpg", true)),
      m_texture6(loadTexture("data/islands_east.jpg", true)) {}

// Draws east, north, west, south, up and down; the down face's texture stays bound.
void Skybox::dessiner() {
    const double a = kHalfSize;

    bindFace(m_texture6); // east
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex3d(a, a, a);
    glTexCoord2d(0, 0);
    glVertex3d(a, a, -a);
    glTexCoord2d(1, 0);
    glVertex3d(-a, a, -a);
    glTexCoord2d(1, 1);
    glVertex3d(-a, a, a);
    glEnd();

    bindFace(m_texture2); // north
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex3d(a, -a, a);
    glTexCoord2d(0, 0);
    glVertex3d(a, -a, -a);
    glTexCoord2d(1, 0);
    glVertex3d(a, a, -a);
    glTexCoord2d(1, 1);
    glVertex3d(a, a, a);
    glEnd();

    bindFace(m_texture5); // west
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex3d(-a, -a, a);
    glTexCoord2d(0, 0);
    glVertex3d(-a, -a, -a);
    glTexCoord2d(1, 0);
    glVertex3d(a, -a, -a);
    glTexCoord2d(1, 1);
    glVertex3d(a, -a, a);
    glEnd();

    bindFace(m_texture1); // south
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex3d(-a, a, a);
    glTexCoord2d(0, 0);
    glVertex3d(-a, a, -a);
    glTexCoord2d(1, 0);
    glVertex3d(-a, -a, -a);
    glTexCoord2d(1, 1);
    glVertex3d(-a, -a, a);
    glEnd();

    bindFace(m_texture4); // up
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex3d(a, a, a);
    glTexCoord2d(0, 0);
    glVertex3d(-a, a, a);
    glTexCoord2d(1, 0);
    glVertex3d(-a, -a, a);
    glTexCoord2d(1, 1);
    glVertex3d(a, -a, a);
    glEnd();

    bindFace(m_texture3); // down
    glBegin(GL_QUADS);
    glTexCoord2d(0, 1);
    glVertex3d(a, a, -a);
    glTexCoord2d(0, 0);
    glVertex3d(-a, a, -a);
    glTexCoord2d(1, 0);
    glVertex3d(-a, -a, -a);
    glTexCoord2d(1, 1);
    glVertex3d(a, -a, -a);
    glEnd();
}
