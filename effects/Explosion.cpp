// Explosion.cpp -- one flame particle: rises, drifts, falls and fades; plus myRand.
#include "effects/Explosion.h"

#include "util/gamerand.h"

#include <GL/gl.h>

namespace {

// Velocities are in 1/kVelocityScale of an arena unit per frame.
constexpr double kVelocityScale = 500.0;
// The particle is drawn this far below its own z, in arena units.
constexpr double kDrawDrop = 0.2;
// Half-extents of the particle's rectangle, in arena units, and its offset along x.
constexpr double kOffsetX = 0.1;
constexpr double kHalfWidth = 0.05;
constexpr double kHalfHeight = 0.1;

// Values a particle starts from. A new particle starts lower and with gentler gravity than
// one that is reset for a burst; its green is also paler.
constexpr double kFullLife = 1.0;
constexpr double kFadeMin = 0.01, kFadeMax = 0.05; // life lost per drawn frame
constexpr double kRed = 1.0;
constexpr double kBlue = 0.0;
constexpr double kNewGreenMin = 0.8, kNewGreenMax = 0.99;
constexpr double kResetGreenMin = 0.3, kResetGreenMax = 0.7;
constexpr double kNewZ = -1.0;
constexpr double kResetZ = 0.5;
constexpr double kSideSpeedMin = -10.0, kSideSpeedMax = 10.0;
constexpr double kRiseSpeedMin = 10.0, kRiseSpeedMax = 20.0;
constexpr double kNewGravityZ = -0.5;
constexpr double kResetGravityZ = -1.0;

// Per-frame jitter added to the step: sideways centred on zero, upwards only.
constexpr double kJitterSideMin = -10.0, kJitterSideMax = 10.0;
constexpr double kJitterUpMin = 0.0, kJitterUpMax = 10.0;

// r / kGameRandMax for every value the generator gives, divided once (by the compiler, to
// the same correctly rounded doubles): no division for each of the five values an idle
// particle draws every frame, and ready before any particle is built.
struct UnitTable {
    double v[kGameRandMax + 1] = {};
    constexpr UnitTable() {
        for (int r = 0; r <= kGameRandMax; ++r) {
            v[r] = static_cast<double>(r) / kGameRandMax;
        }
    }
};
constexpr UnitTable kUnit;

inline double valueIn(int drawn, double min, double max) {
    return min + kUnit.v[drawn] * (max - min);
}

inline double randomIn(double min, double max) {
    return valueIn(gameRand(), min, max);
}

// The values that settle() makes of an idle particle's draws.
struct Settled {
    double fade, g, xi, yi, zi;
};

Settled settledFrom(const uint16_t (&draws)[5]) {
    return {valueIn(draws[0], kFadeMin, kFadeMax), valueIn(draws[1], kResetGreenMin, kResetGreenMax),
            valueIn(draws[2], kSideSpeedMin, kSideSpeedMax),
            valueIn(draws[3], kSideSpeedMin, kSideSpeedMax),
            valueIn(draws[4], kRiseSpeedMin, kRiseSpeedMax)};
}

} // namespace

double myRand(double min, double max) {
    return randomIn(min, max);
}

// The random values are drawn in a fixed order (fade, green, then the three velocities), so
// a seeded run gives the same particles every time.
Explosion::Explosion()
    : m_existe(false), m_unsettled(false), m_draws{}, m_active(true), m_life(kFullLife), m_r(kRed),
      m_b(kBlue), m_x(0), m_y(0), m_z(kNewZ), m_xg(0), m_yg(0), m_zg(kNewGravityZ), m_xtranslate(0),
      m_ytranslate(0) {
    m_fade = randomIn(kFadeMin, kFadeMax);
    m_g = randomIn(kNewGreenMin, kNewGreenMax);
    m_xi = randomIn(kSideSpeedMin, kSideSpeedMax);
    m_yi = randomIn(kSideSpeedMin, kSideSpeedMax);
    m_zi = randomIn(kRiseSpeedMin, kRiseSpeedMax);
}

void Explosion::prendreX(double x, double y) {
    m_xtranslate = x;
    m_ytranslate = y;
}

void Explosion::active() {
    settle();
    m_existe = true;
}

void Explosion::settle() {
    if (!m_unsettled) {
        return;
    }
    const Settled v = settledFrom(m_draws);
    m_fade = v.fade;
    m_g = v.g;
    m_xi = v.xi;
    m_yi = v.yi;
    m_zi = v.zi;
    m_unsettled = false;
}

// A life of exactly 0 still counts: the particle gets one last, fully transparent frame.
bool Explosion::existe() {
    return m_existe && m_life >= 0;
}

// Draws the particle as a small rectangle facing +x, then moves, slows and ages it. The
// two translations cancel, so the caller's matrix is left as it was, up to rounding.
void Explosion::dessinerParticules() {
    if (!existe()) {
        return;
    }
    glEnable(GL_BLEND);
    glColor4d(m_r, m_g, m_b, m_life);
    glTranslated(m_xtranslate, m_ytranslate, -kDrawDrop);
    // No texture coordinate: the particle shows the texel the previous drawing left current.
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3d(m_x + kOffsetX, m_y + kHalfWidth, m_z + kHalfHeight);
    glVertex3d(m_x + kOffsetX, m_y - kHalfWidth, m_z + kHalfHeight);
    glVertex3d(m_x + kOffsetX, m_y + kHalfWidth, m_z - kHalfHeight);
    glVertex3d(m_x + kOffsetX, m_y - kHalfWidth, m_z - kHalfHeight);
    glEnd();

    advance();

    glTranslated(-m_xtranslate, -m_ytranslate, kDrawDrop);
    glDisable(GL_BLEND);
}

void Explosion::advance() {
    m_x += (m_xi - randomIn(kJitterSideMin, kJitterSideMax)) / kVelocityScale;
    m_y += (m_yi - randomIn(kJitterSideMin, kJitterSideMax)) / kVelocityScale;
    m_z += (m_zi + randomIn(kJitterUpMin, kJitterUpMax)) / kVelocityScale;

    m_xi += m_xg;
    m_yi += m_yg;
    m_zi += m_zg;

    m_life -= m_fade;
}

// Each particle drawn on its own costs the GL a separate draw with a blend switch on
// either side, which a software renderer pays for dearly with thousands alive. Here the
// translation is added to the vertices instead, and the strip of each particle becomes
// the two triangles the GL would make of it, in the same order.
void Explosion::drawPool(Explosion* particles, size_t count) {
    bool batchOpen = false;
    for (size_t i = 0; i < count; ++i) {
        Explosion& p = particles[i];
        if (p.existe()) {
            if (!batchOpen) {
                glEnable(GL_BLEND);
                glBegin(GL_TRIANGLES);
                batchOpen = true;
            }
            glColor4d(p.m_r, p.m_g, p.m_b, p.m_life);
            const double x = p.m_xtranslate + p.m_x + kOffsetX;
            const double left = p.m_ytranslate + p.m_y + kHalfWidth;
            const double right = p.m_ytranslate + p.m_y - kHalfWidth;
            const double top = -kDrawDrop + p.m_z + kHalfHeight;
            const double bottom = -kDrawDrop + p.m_z - kHalfHeight;
            glVertex3d(x, left, top);
            glVertex3d(x, right, top);
            glVertex3d(x, left, bottom);
            glVertex3d(x, left, bottom);
            glVertex3d(x, right, top);
            glVertex3d(x, right, bottom);
            p.advance();
        }
        p.reinitialiser();
    }
    if (batchOpen) {
        glEnd();
        glDisable(GL_BLEND);
    }
}

// Only a particle that is not alive is touched; an idle one gets fresh values each call,
// drawn in the order fade, green, then the three velocities.
void Explosion::reinitialiser() {
    if (existe()) {
        return;
    }
    if (m_unsettled) {
        // Idle since an earlier call: every other value is already the reset one.
        gameRandReduced(m_draws);
        return;
    }
    m_active = true;
    m_life = kFullLife;
    m_r = kRed;
    m_b = kBlue;
    m_x = 0;
    m_y = 0;
    m_z = kResetZ;
    m_xg = 0;
    m_yg = 0;
    m_zg = kResetGravityZ;
    m_existe = false;
    gameRandReduced(m_draws);
    m_unsettled = true;
}

Explosion::State Explosion::state() const {
    if (m_unsettled) {
        const Settled v = settledFrom(m_draws);
        return {m_active, m_existe, m_life, v.fade, m_r, v.g, m_b, m_x, m_y, m_z, v.xi, v.yi, v.zi,
                m_xg, m_yg, m_zg, m_xtranslate, m_ytranslate};
    }
    return {m_active, m_existe, m_life, m_fade, m_r,  m_g,  m_b,  m_x,          m_y,
            m_z,      m_xi,     m_yi,   m_zi,   m_xg, m_yg, m_zg, m_xtranslate, m_ytranslate};
}
