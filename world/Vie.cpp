// Vie.cpp -- the heal pickup: one flight along +x in a random lane, drawn as a flame rocket.
#include "world/Vie.h"

#include "util/sdlglutils.h"
#include "world/flight.h"

namespace {

// Both coordinates of a pickup that was never launched.
constexpr double kNeverLaunched = -10.0;

} // namespace

Vie::Vie()
    : m_vieX(kNeverLaunched), m_vieY(kNeverLaunched),
      m_texture1(loadTexture("data/flammes2.jpg", true)), m_existe(false) {}

Vie::~Vie() {}

bool Vie::activer() {
    if (!existe()) {
        m_vieY = flight::drawLane();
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
    m_vieX += flight::kStep;
    if (m_vieX >= flight::kEndX) {
        retourner();
    }
    dessinerVie();
}

// The lane drawn here is replaced by the next launch; it only keeps y off the "never
// launched" value.
void Vie::retourner() {
    m_vieX = flight::kStartX;
    m_existe = false;
    m_vieY = flight::drawLane();
}

// The rocket's shape with the flame texture on every piece. A quadric that cannot be made
// leaves this frame without a pickup.
void Vie::dessinerVie() {
    if (!existe()) {
        return;
    }
    flight::drawRocketShape(m_vieX, m_vieY, m_texture1, nullptr);
}

double Vie::getX() const {
    return m_vieX;
}

double Vie::getY() const {
    return m_vieY;
}
