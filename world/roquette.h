// roquette.h -- one rocket: flies along +x in a lane, counts its passes, draws itself.
#ifndef DODGECRATER_WORLD_ROQUETTE_H
#define DODGECRATER_WORLD_ROQUETTE_H

#include <GL/gl.h>

class Roquette {
  public:
    Roquette();
    ~Roquette();

    // Puts a rocket that is not in play into a random lane; always true.
    bool activer();
    bool existe();
    // One step of flight, then the drawing.
    void deplacer();
    // Back to the start in a new lane; counts a pass.
    void retourner();
    void dessinerRoquette();
    void retourneZap();

    double getX() const;
    double getY() const;
    int getZap() const;

  private:
    double m_roquetteX;
    double m_roquetteY;
    GLuint m_texture1;
    GLuint m_texture2;
    GLuint m_texture3;
    GLuint m_texture4;
    int m_roquettesZappees;
};

#endif
