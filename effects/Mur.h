// Mur.h -- a textured block of any size, the texture repeating every 2 units.
#ifndef DODGECRATER_EFFECTS_MUR_H
#define DODGECRATER_EFFECTS_MUR_H

#include <GL/gl.h>

class Mur {
  public:
    Mur(double x, double y, double z, double taille, GLuint texture1);

    void changerCoord(double x, double y, double z);
    void dessiner();

  protected:
    double m_x;
    double m_y;
    double m_z;
    double m_taille;
    GLuint m_texture1;
};

#endif
