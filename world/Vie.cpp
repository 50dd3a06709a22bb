// Vie.cpp -- the heal pickup: one flight along +x in a random lane, drawn as a flame rocket.
#include "world/Vie.h"

#include "util/gamerand.h"
#include "util/sdlglutils.h"

#include <GL/glu.h>

namespace {

// Both coordinates of a pickup that was never launched; x also marks the start of a flight.
constexpr double kNeverLaunched = -10.0;
constexpr double kStartX = -10.0;
// A flight ends once x reaches this, in arena units.
constexpr double kEndX = 9.0;
// Advance per call of deplacer, in arena units.
constexpr double kStep = 0.2;

// Lanes are the whole numbers -kLaneHalfSpan .. kLaneHalfSpan.
constexpr int kLaneCount = 19;
constexpr int kLaneHalfSpan = 9;

// Spin about the flight axis, in degrees per arena unit of x.
constexpr double kSpinPerUnit = 8.0;
// Turns the quadrics' +z axis onto world +x, in degrees about y.
constexpr double kAlongFlightDeg = 90.0;

// The rocket shape, in arena units: radii, lengths, and GLU subdivisions.
constexpr double kNoseRadius = 0.5;
constexpr double kNoseLength = 1.6;
constexpr double kBodyBackRadius = 0.15;
constexpr double kBodyLength = 1.05;
constexpr double kTailBackRadius = 0.3;
constexpr double kTailLength = 0.25;
constexpr GLint kSlices = 20;
constexpr GLint kStacks = 1;
constexpr GLint kDiskSlices = 15;
constexpr GLint kDiskLoops = 1;

double drawLane() {
    return static_cast<double>(gameRand() % kLaneCount - kLaneHalfSpan);
}

} // namespace

Vie::Vie()
    : m_vieX(kNeverLaunched), m_vieY(kNeverLaunched),
      m_texture1(loadTexture("data/flammes2.jpg", true)), m_existe(false) {}

Vie::~Vie() {}

bool Vie::activer() {
    if (!existe()) {
        m_vieY = drawLane();
        m_existe = true;
    }
    return true;
}

bool Vie::existe() {
    return m_vieY != kNeverLaunched && m_existe;
}

// Added up from -10, the 95th step leaves x just below 9 and is still drawn; the 96th
// ends the flight and draws nothing.
void Vie::deplacer() {
    if (!existe()) {
        return;
    }
    m_vieX += kStep;
    if (m_vieX >= kEndX) {
        retourner();
    }
    dessinerVie();
}

// The lane drawn here is replaced by the next launch; it only keeps y off the "never
// launched" value.
void Vie::retourner() {
    m_vieX = kStartX;
    m_existe = false;
    m_vieY = drawLane();
}

// The rocket's shape with the flame texture on every piece. A quadric that cannot be made
// leaves this frame without a pickup.
void Vie::dessinerVie() {
    if (!existe()) {
        return;
    }
    GLUquadric* quadric = gluNewQuadric();
    if (!quadric) {
        return;
    }
    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, m_texture1);
    glTranslated(m_vieX, m_vieY, 0);
    glRotated(kSpinPerUnit * m_vieX, 1, 0, 0);
    glRotated(kAlongFlightDeg, 0, 1, 0);
    gluQuadricTexture(quadric, GL_TRUE);
    gluCylinder(quadric, kNoseRadius, 0.0, kNoseLength, kSlices, kStacks);
    glTranslated(0, 0, -kBodyLength);
    gluCylinder(quadric, kBodyBackRadius, kNoseRadius, kBodyLength, kSlices, kStacks);
    glTranslated(0, 0, -kTailLength);
    gluCylinder(quadric, kTailBackRadius, kBodyBackRadius, kTailLength, kSlices, kStacks);
    gluDisk(quadric, 0, kTailBackRadius, kDiskSlices, kDiskLoops);
    gluDeleteQuadric(quadric);
    glPopMatrix();
}

double Vie::getX() const {
    return m_vieX;
}

double Vie::getY() const {
    return m_vieY;
}
