// Cube.h -- the player's crate: position, lives, texture, movement and drawing.
#ifndef DODGECRATER_WORLD_CUBE_H
#define DODGECRATER_WORLD_CUBE_H

#include <GL/gl.h>

class Cube {
  public:
    Cube(double cubeX, double cubeY, int vie);

    bool existe();
    // Moves the centre by `vitesse` along each flagged direction that is inside its bound.
    void deplacer(bool haut, bool bas, bool gauche, bool droite, double vitesse);
    // Back to the arena's centre with 3 lives, for a new game.
    void retourner();
    // Draws the crate and one marker per life; leaves the model-view translated to the
    // crate's centre for the caller to undo.
    void dessinerCube();
    // true gains a life, false loses one; no limits here.
    void prendreDegats(bool oui);

    double getX() const;
    double getY() const;
    int getLife() const;

  protected:
    double m_cubeX;
    double m_cubeY;
    double m_vitesse;
    GLuint m_texture1;
    int m_vie;
};

#endif
