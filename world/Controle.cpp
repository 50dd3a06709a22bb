// Controle.cpp -- the game controller: camera, cube moves, restarts and the collision tests.
#include "world/Controle.h"

#include <GL/glu.h>

namespace {

// Where the camera stands relative to a living cube's centre, in arena units: behind it
// towards +x and above, looking at the centre with z up.
constexpr double kAliveEyeBack = 6.0;
constexpr double kAliveEyeUp = 4.0;

// The dead view: from just above where the cube died, along -x and slightly down, tipped
// over onto its side by an up vector leaning towards +y.
constexpr double kDeadEyeUp = 0.25;
constexpr double kDeadLookAhead = 10.0;
constexpr double kDeadLookDown = -0.5;
constexpr double kDeadUpY = 5.0;
constexpr double kDeadUpZ = 1.0;

// Full red for the tint, and the byte a tint value is reduced to.
constexpr GLubyte kFullChannel = 255;
constexpr int kByteMask = 0xFF;

// Reach of a rocket or the pickup from its position, in arena units: half its 2.9 length
// along x and a narrow band along y; and half the cube's side.
constexpr double kObjectHalfLength = 1.45;
constexpr double kObjectHalfWidth = 0.25;
constexpr double kCubeHalf = 1.0;

// y of a pickup that has never been launched.
constexpr double kNeverLaunched = -10.0;

// The floor-plane rectangles of the object and the cube overlap, edges included.
bool overlaps(double ox, double oy, double cx, double cy) {
    return ox + kObjectHalfLength >= cx - kCubeHalf && cx + kCubeHalf >= ox - kObjectHalfLength &&
           oy + kObjectHalfWidth >= cy - kCubeHalf && cy + kCubeHalf >= oy - kObjectHalfWidth;
}

} // namespace

Controle::Controle(double x, double y, int vie)
    : nombreRoquettes(kRockets), m_cube(x, y, vie), m_gravity(0) {}

void Controle::creerExplosion(int) {}

// The restart waits until the camera is placed, so the frame is still seen from the
// dead position while everything drawn after it sees the new game.
void Controle::placerCam(bool clic, int g, int b) {
    const double cx = m_cube.getX();
    const double cy = m_cube.getY();
    if (m_cube.getLife() > 0) {
        gluLookAt(cx + kAliveEyeBack, cy, kAliveEyeUp, cx, cy, 0, 0, 0, 1);
        glColor3ub(kFullChannel, kFullChannel, kFullChannel);
        return;
    }
    gluLookAt(cx, cy, kDeadEyeUp, cx - kDeadLookAhead, cy, kDeadLookDown, 0, kDeadUpY, kDeadUpZ);
    glColor3ub(kFullChannel, static_cast<GLubyte>(g & kByteMask),
               static_cast<GLubyte>(b & kByteMask));
    if (clic) {
        m_cube.retourner();
    }
}

// A diagonal moves half a step on each axis. With three flags the first matching pair
// wins and the third is dropped; opposite flags alone are left to the cube.
void Controle::deplacerCube(bool haut, bool bas, bool gauche, bool droite, double vitesse) {
    if (m_cube.getLife() <= 0) {
        return;
    }
    const double half = vitesse / 2;
    if (haut && droite) {
        m_cube.deplacer(true, false, false, true, half);
    } else if (haut && gauche) {
        m_cube.deplacer(true, false, true, false, half);
    } else if (bas && droite) {
        m_cube.deplacer(false, true, false, true, half);
    } else if (bas && gauche) {
        m_cube.deplacer(false, true, true, false, half);
    } else {
        m_cube.deplacer(haut, bas, gauche, droite, vitesse);
    }
}

void Controle::retourner() {
    m_cube.retourner();
}

void Controle::dessinerCube() {
    if (m_cube.getLife() > 0) {
        m_cube.dessinerCube();
    }
}

void Controle::prendreDegatsCube(bool oui) {
    m_cube.prendreDegats(oui);
}

void Controle::collisionCube() {}

double Controle::getCubeX() const {
    return m_cube.getX();
}

double Controle::getCubeY() const {
    return m_cube.getY();
}

double Controle::getCubeLife() const {
    return m_cube.getLife();
}

bool Controle::activerRoquette(int nombre) {
    return m_roquette[nombre].activer();
}

bool Controle::existeRoquette(int nombre) {
    return m_roquette[nombre].existe();
}

void Controle::deplacerRoquette(int nombre) {
    m_roquette[nombre].deplacer();
}

void Controle::retournerRoquette(int nombre) {
    m_roquette[nombre].retourner();
}

void Controle::dessinerRoquette(int nombre) {
    m_roquette[nombre].dessinerRoquette();
}

void Controle::retourneRoquetteZap(int nombre) {
    m_roquette[nombre].retourneZap();
}

// A rocket hits only while in play and only a living cube.
bool Controle::collisionRoquette(int nombre) {
    Roquette& r = m_roquette[nombre];
    return r.existe() && overlaps(r.getX(), r.getY(), m_cube.getX(), m_cube.getY()) &&
           m_cube.getLife() > 0;
}

double Controle::getRoquetteX(int nombre) const {
    return m_roquette[nombre].getX();
}

double Controle::getRoquetteY(int nombre) const {
    return m_roquette[nombre].getY();
}

int Controle::getRoquetteZap(int nombre) const {
    return m_roquette[nombre].getZap();
}

bool Controle::activerVie() {
    return m_vie.activer();
}

// True from the first launch on, between flights too: only a pickup never launched keeps
// the marker lane.
bool Controle::existeVie() {
    return m_vie.getY() != kNeverLaunched;
}

bool Controle::pickupFlying() {
    return m_vie.existe();
}

void Controle::deplacerVie() {
    m_vie.deplacer();
}

void Controle::retournerVie() {
    m_vie.retourner();
}

void Controle::dessinerVie() {
    m_vie.dessinerVie();
}

// The pickup heals only while flying and only a living cube.
bool Controle::collisionVie() {
    return m_vie.existe() && overlaps(m_vie.getX(), m_vie.getY(), m_cube.getX(), m_cube.getY()) &&
           m_cube.getLife() > 0;
}

double Controle::getVieX() const {
    return m_vie.getX();
}

double Controle::getVieY() const {
    return m_vie.getY();
}

void Controle::explosion() {}
