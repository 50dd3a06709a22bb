// roquette.cpp -- one rocket: passes along +x in random lanes, counted, drawn as GLU pieces.
#include "world/roquette.h"

#include "util/gamerand.h"
#include "util/sdlglutils.h"

#include <GL/glu.h>

namespace {

// Lane value of a rocket that has never been put in play; real lanes are -9 .. 9.
constexpr double kNotInPlay = -10.0;
// Start of every pass along x, in arena units.
constexpr double kStartX = -10.0;
// A pass ends once x reaches this, in arena units.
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

// The pieces, in arena units: radii, lengths, and GLU subdivisions.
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

Roquette::Roquette()
    : m_roquetteX(kStartX), m_roquetteY(kNotInPlay),
      m_texture1(loadTexture("data/rocket_top.jpg", true)),
      m_texture2(loadTexture("data/rocket_middle.jpg", true)),
      m_texture3(loadTexture("data/rocket_bottom.jpg", true)),
      m_texture4(loadTexture("data/rocket_motor.jpg", true)), m_roquettesZappees(0) {}

Roquette::~Roquette() {}

bool Roquette::activer() {
    if (!existe()) {
        m_roquetteY = drawLane();
    }
    return true;
}

bool Roquette::existe() {
    return m_roquetteY != kNotInPlay;
}

// The position is a running sum of steps, so a pass is exactly 96 calls: the 95th leaves
// x at 8.999999999999998 and the 96th sends the rocket back, drawn at the start.
void Roquette::deplacer() {
    if (!existe()) {
        return;
    }
    m_roquetteX += kStep;
    if (m_roquetteX >= kEndX) {
        retourner();
    }
    dessinerRoquette();
}

void Roquette::retourner() {
    m_roquetteX = kStartX;
    m_roquetteY = drawLane();
    ++m_roquettesZappees;
}

// Nose, body, tail and motor disk, laid along +x and spun with the distance flown. A
// quadric that cannot be made leaves this frame without a rocket.
void Roquette::dessinerRoquette() {
    if (!existe()) {
        return;
    }
    GLUquadric* quadric = gluNewQuadric();
    if (!quadric) {
        return;
    }
    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, m_texture1);
    glTranslated(m_roquetteX, m_roquetteY, 0);
    glRotated(kSpinPerUnit * m_roquetteX, 1, 0, 0);
    glRotated(kAlongFlightDeg, 0, 1, 0);
    gluQuadricTexture(quadric, GL_TRUE);
    gluCylinder(quadric, kNoseRadius, 0.0, kNoseLength, kSlices, kStacks);

    glBindTexture(GL_TEXTURE_2D, m_texture2);
    glTranslated(0, 0, -kBodyLength);
    gluCylinder(quadric, kBodyBackRadius, kNoseRadius, kBodyLength, kSlices, kStacks);

    glBindTexture(GL_TEXTURE_2D, m_texture3);
    glTranslated(0, 0, -kTailLength);
    gluCylinder(quadric, kTailBackRadius, kBodyBackRadius, kTailLength, kSlices, kStacks);

    glBindTexture(GL_TEXTURE_2D, m_texture4);
    gluDisk(quadric, 0, kTailBackRadius, kDiskSlices, kDiskLoops);

    gluDeleteQuadric(quadric);
    glPopMatrix();
}

void Roquette::retourneZap() {
    m_roquettesZappees = 0;
}

double Roquette::getX() const {
    return m_roquetteX;
}

double Roquette::getY() const {
    return m_roquetteY;
}

int Roquette::getZap() const {
    return m_roquettesZappees;
}
