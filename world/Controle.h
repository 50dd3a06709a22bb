// Controle.h -- the game controller: owns the world, places the camera, tests collisions.
#ifndef DODGECRATER_WORLD_CONTROLE_H
#define DODGECRATER_WORLD_CONTROLE_H

#include "effects/Explosion.h"
#include "world/Cube.h"
#include "world/Vie.h"
#include "world/roquette.h"

class Controle {
  public:
    // Number of rockets the controller owns; the game uses the first 14.
    static constexpr int kRockets = 30;

    Controle(double x, double y, int vie);

    void creerExplosion(int nombre);
    // Camera behind a living cube, or the low tinted view of a dead one; a dead cube
    // restarts when clic is true, after the camera is placed.
    void placerCam(bool clic, int g, int b);
    void deplacerCube(bool haut, bool bas, bool gauche, bool droite, double vitesse);
    void retourner();
    void dessinerCube();
    void prendreDegatsCube(bool oui);
    void collisionCube();
    double getCubeX() const;
    double getCubeY() const;
    double getCubeLife() const;

    bool activerRoquette(int nombre);
    bool existeRoquette(int nombre);
    void deplacerRoquette(int nombre);
    void retournerRoquette(int nombre);
    void dessinerRoquette(int nombre);
    void retourneRoquetteZap(int nombre);
    bool collisionRoquette(int nombre);
    double getRoquetteX(int nombre) const;
    double getRoquetteY(int nombre) const;
    int getRoquetteZap(int nombre) const;

    bool activerVie();
    bool existeVie();
    void deplacerVie();
    void retournerVie();
    void dessinerVie();
    bool collisionVie();
    double getVieX() const;
    double getVieY() const;
    // Whether the pickup is in flight now (existeVie is true from its first launch on).
    bool pickupFlying();

    void explosion();

  protected:
    int nombreRoquettes;
    Cube m_cube;
    Roquette m_roquette[kRockets];
    Vie m_vie;
    Explosion m_explosion;
    double m_gravity;
};

#endif
