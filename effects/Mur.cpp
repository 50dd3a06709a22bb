// Mur.cpp -- a textured cube of any half-size; the texture repeats once per 2 units.
#include "effects/Mur.h"

Mur::Mur(double x, double y, double z, double taille, GLuint texture1)
    : m_x(x), m_y(y), m_z(z), m_taille(taille), m_texture1(texture1) {}

void Mur::changerCoord(double x, double y, double z) {
    m_x = x;
    m_y = y;
    m_z = z;
}

// Six faces in one quad batch, laid out as the skybox's; texture coordinates run to the
// half-size so a repeating texture shows once per 2 units of edge.
void Mur::dessiner() {
    const double a = m_taille;
    const double x = m_x, y = m_y, z = m_z;

    glBindTexture(GL_TEXTURE_2D, m_texture1);
    glBegin(GL_QUADS);

    // y + a
    glTexCoord2d(0, a);
    glVertex3d(x + a, y + a, z + a);
    glTexCoord2d(0, 0);
    glVertex3d(x + a, y + a, z - a);
    glTexCoord2d(a, 0);
    glVertex3d(x - a, y + a, z - a);
    glTexCoord2d(a, a);
    glVertex3d(x - a, y + a, z + a);

    // x + a
    glTexCoord2d(0, a);
    glVertex3d(x + a, y - a, z + a);
    glTexCoord2d(0, 0);
    glVertex3d(x + a, y - a, z - a);
    glTexCoord2d(a, 0);
    glVertex3d(x + a, y + a, z - a);
    glTexCoord2d(a, a);
    glVertex3d(x + a, y + a, z + a);

    // y - a
    glTexCoord2d(0, a);
    glVertex3d(x - a, y - a, z + a);
    glTexCoord2d(0, 0);
    glVertex3d(x - a, y - a, z - a);
    glTexCoord2d(a, 0);
    glVertex3d(x + a, y - a, z - a);
    glTexCoord2d(a, a);
    glVertex3d(x + a, y - a, z + a);

    // x - a
    glTexCoord2d(0, a);
    glVertex3d(x - a, y + a, z + a);
    glTexCoord2d(0, 0);
    glVertex3d(x - a, y + a, z - a);
    glTexCoord2d(a, 0);
    glVertex3d(x - a, y - a, z - a);
    glTexCoord2d(a, a);
    glVertex3d(x - a, y - a, z + a);

    // z + a
    glTexCoord2d(0, a);
    glVertex3d(x + a, y + a, z + a);
    glTexCoord2d(0, 0);
    glVertex3d(x - a, y + a, z + a);
    glTexCoord2d(a, 0);
    glVertex3d(x - a, y - a, z + a);
    glTexCoord2d(a, a);
    glVertex3d(x + a, y - a, z + a);

    // z - a
    glTexCoord2d(0, a);
    glVertex3d(x + a, y + a, z - a);
    glTexCoord2d(0, 0);
    glVertex3d(x - a, y + a, z - a);
    glTexCoord2d(a, 0);
    glVertex3d(x - a, y - a, z - a);
    glTexCoord2d(a, a);
    glVertex3d(x + a, y - a, z - a);

    glEnd();
}
