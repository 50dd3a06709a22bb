// Explosion.h -- one flame particle of a burst, and the uniform random helper it uses.
#ifndef DODGECRATER_EFFECTS_EXPLOSION_H
#define DODGECRATER_EFFECTS_EXPLOSION_H

#include <cstddef>
#include <cstdint>

// A uniform value in [min, max]: exactly min and max at the generator's two ends.
double myRand(double min, double max);

class Explosion {
  public:
    Explosion();

    // Sets the burst origin.
    void prendreX(double x, double y);
    // Starts the particle.
    void active();
    bool existe();
    // Draws a live particle and advances it one frame; nothing otherwise.
    void dessinerParticules();
    // Makes a particle that is not live ready for its next burst.
    void reinitialiser();

    // The whole pool's frame: for each particle in turn, dessinerParticules then
    // reinitialiser, with the same picture, random draws and GL state afterwards, but
    // with the live particles sent to the GL as one batch of triangles instead of one
    // strip, two translations and a blend switch each.
    static void drawPool(Explosion* particles, size_t count);

    // Every value that decides how the particle goes on, for a checksum of the game's state.
    struct State {
        bool active, existe;
        double life, fade, r, g, b, x, y, z, xi, yi, zi, xg, yg, zg, xtranslate, ytranslate;
    };
    State state() const;

  private:
    // Lets the tests put a particle at an exact life that no run of frames reaches.
    friend struct ExplosionTestAccess;

    // One frame of motion, gravity and ageing, after the particle has been drawn.
    void advance();
    // Turns the generator values an idle particle drew into its fade, green and velocities.
    void settle();

    // An idle particle draws five fresh values every frame but is almost never looked at
    // before it is drawn over again. It keeps the generator's values as they came (fade,
    // green, then the three velocities) and makes doubles of them only when the particle
    // starts or its state is read: the same numbers, at a fraction of the cost. While it is
    // unsettled, every other value is already the one a reset gives.
    bool m_existe;
    bool m_unsettled;
    uint16_t m_draws[5];
    bool m_active;
    double m_life;
    double m_fade;
    double m_r;
    double m_g;
    double m_b;
    double m_x;
    double m_y;
    double m_z;
    double m_xi;
    double m_yi;
    double m_zi;
    double m_xg;
    double m_yg;
    double m_zg;
    double m_xtranslate;
    double m_ytranslate;
};

#endif
