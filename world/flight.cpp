// flight.cpp -- lanes and the rocket shape, shared by the rockets and the heal pickup.
#include "world/flight.h"

#include "util/gamerand.h"

#include <GL/glu.h>
#include <memory>

namespace flight {

namespace {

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

// The quadric every drawing uses, with texture coordinates on; null until first made.
struct QuadricDeleter {
    void operator()(GLUquadric* q) const { gluDeleteQuadric(q); }
};
std::unique_ptr<GLUquadric, QuadricDeleter> g_kept;
bool g_freshPerDrawing = false;

GLUquadric* newTexturedQuadric() {
    GLUquadric* q = gluNewQuadric();
    if (q) {
        gluQuadricTexture(q, GL_TRUE);
    }
    return q;
}

} // namespace

void setFreshQuadricPerDrawing(bool fresh) {
    g_freshPerDrawing = fresh;
}

double drawLane() {
    return static_cast<double>(gameRand() % kLaneCount - kLaneHalfSpan);
}

void drawRocketShape(double x, double y, GLuint nose, const GLuint* otherPieces) {
    // Had before anything is pushed, so that a failure leaves no trace in the GL; a kept
    // quadric that could not be made is tried again at the next drawing.
    GLUquadric* quadric = nullptr;
    if (g_freshPerDrawing) {
        quadric = newTexturedQuadric();
    } else {
        if (!g_kept) {
            g_kept.reset(newTexturedQuadric());
        }
        quadric = g_kept.get();
    }
    if (!quadric) {
        return;
    }
    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, nose);
    glTranslated(x, y, 0);
    glRotated(kSpinPerUnit * x, 1, 0, 0);
    glRotated(kAlongFlightDeg, 0, 1, 0);
    gluCylinder(quadric, kNoseRadius, 0.0, kNoseLength, kSlices, kStacks);

    if (otherPieces) {
        glBindTexture(GL_TEXTURE_2D, otherPieces[0]);
    }
    glTranslated(0, 0, -kBodyLength);
    gluCylinder(quadric, kBodyBackRadius, kNoseRadius, kBodyLength, kSlices, kStacks);

    if (otherPieces) {
        glBindTexture(GL_TEXTURE_2D, otherPieces[1]);
    }
    glTranslated(0, 0, -kTailLength);
    gluCylinder(quadric, kTailBackRadius, kBodyBackRadius, kTailLength, kSlices, kStacks);

    if (otherPieces) {
        glBindTexture(GL_TEXTURE_2D, otherPieces[2]);
    }
    gluDisk(quadric, 0, kTailBackRadius, kDiskSlices, kDiskLoops);

    if (g_freshPerDrawing) {
        gluDeleteQuadric(quadric);
    }
    glPopMatrix();
}

} // namespace flight
