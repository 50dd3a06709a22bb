// Vie.h -- the heal pickup: a flame-textured rocket shape that crosses the arena once.
#ifndef DODGECRATER_WORLD_VIE_H
#define DODGECRATER_WORLD_VIE_H

#include <GL/gl.h>

class Vie {
  public:
    Vie();
    ~Vie();

    // Launches a pickup that is not present in a random lane; always true.
    bool activer();
    bool existe();
    // One step of flight, then the drawing.
    void deplacer();
    // Ends the flight.
    void retourner();
    void dessinerVie();

    double getX() const;
    double getY() const;

  private:
    double m_vieX;
    double m_vieY;
    GLuint m_texture1;
    bool m_existe;
};

#endif
