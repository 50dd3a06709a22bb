// roquette.cpp -- one rocket: passes along +x in random lanes, counted, drawn as GLU pieces.
#include "world/roquette.h"

#include "util/sdlglutils.h"
#include "world/flight.h"

namespace {

// Lane value of a rocket that has never been put in play; real lanes are -9 .. 9.
constexpr double kNotInPlay = -10.0;

} // namespace

Roquette::Roquette()
    : m_roquetteX(flight::kStartX), m_roquetteY(kNotInPlay),
      m_texture1(loadTexture("data/rocket_top.jpg", true)),
      m_texture2(loadTexture("data/rocket_middle.jpg", true)),
      m_texture3(loadTexture("data/rocket_bottom.jpg", true)),
      m_texture4(loadTexture("data/rocket_motor.jpg", true)), m_roquettesZappees(0) {}

Roquette::~Roquette() {}

bool Roquette::activer() {
    if (!existe()) {
        m_roquetteY = flight::drawLane();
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
    m_roquetteX += flight::kStep;
    if (m_roquetteX >= flight::kEndX) {
        retourner();
    }
    dessinerRoquette();
}

void Roquette::retourner() {
    m_roquetteX = flight::kStartX;
    m_roquetteY = flight::drawLane();
    ++m_roquettesZappees;
}

// Nose, body, tail and motor disk, laid along +x and spun with the distance flown. A
// quadric that cannot be made leaves this frame without a rocket.
void Roquette::dessinerRoquette() {
    if (!existe()) {
        return;
    }
    const GLuint otherPieces[3] = {m_texture2, m_texture3, m_texture4};
    flight::drawRocketShape(m_roquetteX, m_roquetteY, m_texture1, otherPieces);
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
