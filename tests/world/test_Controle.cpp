// The game controller: camera and tint, restart, diagonal moves and the two collision tests.
#include "tests/support/gl_test.h"
#include "tests/world/world_test_util.h"
#include "world/Controle.h"
#include "util/gamerand.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ControleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gameSeed(777);
        worldtest::ScopedDataDir data;
        m_c = std::make_unique<Controle>(0, 0, 3);
    }

    // Puts the cube at (x, y) from the centre with one straight move per axis.
    void placeCube(double x, double y) {
        ASSERT_EQ(m_c->getCubeX(), 0.0);
        ASSERT_EQ(m_c->getCubeY(), 0.0);
        if (x != 0) {
            m_c->deplacerCube(x<0, x> 0, false, false, std::fabs(x));
        }
        if (y != 0) {
            m_c->deplacerCube(false, false, y<0, y> 0, std::fabs(y));
        }
        ASSERT_EQ(m_c->getCubeX(), x);
        ASSERT_EQ(m_c->getCubeY(), y);
    }

    void kill() {
        while (m_c->getCubeLife() > 0) {
            m_c->prendreDegatsCube(false);
        }
    }

    std::unique_ptr<Controle> m_c;
};

std::array<double, 16> lookAt(double ex, double ey, double ez, double cx, double cy, double cz,
                              double ux, double uy, double uz) {
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz);
    const auto m = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    glPopMatrix();
    return m;
}

TEST_F(ControleTest, StartsWithItsCubeAndNoPickupLaunched) {
    EXPECT_EQ(m_c->getCubeLife(), 3.0);
    EXPECT_EQ(m_c->getCubeX(), 0.0);
    EXPECT_EQ(m_c->getCubeY(), 0.0);
    EXPECT_FALSE(m_c->existeVie());
    EXPECT_TRUE(m_c->activerVie());
    EXPECT_TRUE(m_c->existeVie());
    // Between flights the pickup still counts as launched.
    m_c->retournerVie();
    EXPECT_TRUE(m_c->existeVie());
}

struct MoveCase {
    const char* name;
    bool haut, bas, gauche, droite;
    bool dead;
    double wantX, wantY;
};

// Diagonals at half step; with three flags the first of haut+droite, haut+gauche,
// bas+droite, bas+gauche wins; opposite flags alone go to the cube, which cancels them.
const MoveCase kMoves[] = {
    {"haut", true, false, false, false, false, -0.1, 0},
    {"droite", false, false, false, true, false, 0, 0.1},
    {"haut droite", true, false, false, true, false, -0.05, 0.05},
    {"haut gauche", true, false, true, false, false, -0.05, -0.05},
    {"bas droite", false, true, false, true, false, 0.05, 0.05},
    {"bas gauche", false, true, true, false, false, 0.05, -0.05},
    {"haut bas droite", true, true, false, true, false, -0.05, 0.05},
    {"haut bas gauche", true, true, true, false, false, -0.05, -0.05},
    {"haut gauche droite", true, false, true, true, false, -0.05, 0.05},
    {"bas gauche droite", false, true, true, true, false, 0.05, 0.05},
    {"all four", true, true, true, true, false, -0.05, 0.05},
    {"haut bas", true, true, false, false, false, 0, 0},
    {"gauche droite", false, false, true, true, false, 0, 0},
    {"dead, haut", true, false, false, false, true, 0, 0},
    {"dead, bas droite", false, true, false, true, true, 0, 0},
};

TEST_F(ControleTest, MovesTheCubeWithDiagonalsAtHalfStep) {
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.name);
        m_c->retourner();
        if (c.dead) {
            kill();
        }
        m_c->deplacerCube(c.haut, c.bas, c.gauche, c.droite, 0.1);
        EXPECT_NEAR(m_c->getCubeX(), c.wantX, 1e-15);
        EXPECT_NEAR(m_c->getCubeY(), c.wantY, 1e-15);
    }
}

enum class Object { Rocket, Pickup };

struct HitCase {
    const char* name;
    double dx, dy; // cube position relative to the object
    bool present;
    bool dead;
    bool want;
};

// Rectangles in the floor plane, bounds included: centres at most 2.45 apart in x and 1.25
// in y. Only a present object and a living cube ever collide.
const HitCase kHits[] = {
    {"same place", 0, 0, true, false, true},
    {"2.4 ahead", 2.4, 0, true, false, true},
    {"on the bound ahead", 2.45, 0, true, false, true},
    {"on the bound behind", -2.45, 0, true, false, true},
    {"on the bound right", 0, 1.25, true, false, true},
    {"on the bound left", 0, -1.25, true, false, true},
    {"on the corner", 2.45, -1.25, true, false, true},
    {"just beyond ahead", 2.46, 0, true, false, false},
    {"just beyond behind", -2.46, 0, true, false, false},
    {"just beyond right", 0, 1.26, true, false, false},
    {"just beyond left", 0, -1.26, true, false, false},
    {"not present", 0, 0, false, false, false},
    {"dead cube", 0, 0, true, true, false},
};

TEST_F(ControleTest, CollisionsIncludeTheBoundsAndNeedPresenceAndLife) {
    for (Object kind : {Object::Rocket, Object::Pickup}) {
        for (const HitCase& c : kHits) {
            SCOPED_TRACE(std::string(kind == Object::Rocket ? "rocket: " : "pickup: ") + c.name);
            worldtest::ScopedDataDir data;
            m_c = std::make_unique<Controle>(0, 0, 3);
            const int n = 4;
            if (kind == Object::Rocket && c.present) {
                m_c->activerRoquette(n);
            } else if (kind == Object::Pickup) {
                m_c->activerVie();
                if (!c.present) {
                    m_c->retournerVie(); // ended: a lane but not flying
                }
            }
            const double ox = kind == Object::Rocket ? m_c->getRoquetteX(n) : m_c->getVieX();
            const double oy = kind == Object::Rocket ? m_c->getRoquetteY(n) : m_c->getVieY();
            placeCube(ox + c.dx, oy + c.dy);
            if (c.dead) {
                kill();
            }
            const bool hit =
                kind == Object::Rocket ? m_c->collisionRoquette(n) : m_c->collisionVie();
            EXPECT_EQ(hit, c.want);
            if (kind == Object::Rocket) {
                // Other rockets are never in play here and never hit.
                EXPECT_FALSE(m_c->collisionRoquette(n + 1));
            }
        }
    }
}

// Behind and above a living cube, looking at it, in white; clic is ignored.
TEST_F(ControleTest, AliveCameraFollowsTheCube) {
    placeCube(1.5, -2.25);
    m_c->prendreDegatsCube(false);
    glColor3ub(10, 20, 30);
    m_c->placerCam(true, 300, 20);
    EXPECT_LT(testgl::matrixDiff(testgl::currentMatrix(GL_MODELVIEW_MATRIX),
                                 lookAt(7.5, -2.25, 4, 1.5, -2.25, 0, 0, 0, 1)),
              1e-12);
    EXPECT_EQ(testgl::currentColor(), (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_EQ(m_c->getCubeLife(), 2.0);
    EXPECT_EQ(m_c->getCubeX(), 1.5);
}

struct TintCase {
    int g, b;
    double wantG, wantB;
};

// Dead: low and tipped over where the cube died, red tinted by the low byte of g and b.
TEST_F(ControleTest, DeadCameraAndTint) {
    placeCube(-3.5, 2.0);
    kill();
    const auto want = lookAt(-3.5, 2.0, 0.25, -13.5, 2.0, -0.5, 0, 5, 1);
    const TintCase cases[] = {
        {0, 0, 0, 0}, {300, 20, 44 / 255.0, 20 / 255.0}, {255, 256 + 128, 1, 128 / 255.0}};
    for (const TintCase& c : cases) {
        SCOPED_TRACE(c.g);
        glLoadIdentity();
        m_c->placerCam(false, c.g, c.b);
        EXPECT_LT(testgl::matrixDiff(testgl::currentMatrix(GL_MODELVIEW_MATRIX), want), 1e-12);
        const auto colour = testgl::currentColor();
        EXPECT_EQ(colour[0], 1.0);
        EXPECT_NEAR(colour[1], c.wantG, 1e-6);
        EXPECT_NEAR(colour[2], c.wantB, 1e-6);
        EXPECT_EQ(m_c->getCubeLife(), 0.0);
        EXPECT_EQ(m_c->getCubeX(), -3.5);
    }
}

// The confirming frame is still seen from the dead view; right after, the cube is back at
// the centre with 3 lives, moves and draws again, and the next camera is the living one.
TEST_F(ControleTest, ClicRestartsADeadCubeAfterPlacingTheDeadView) {
    placeCube(-3.5, 2.0);
    kill();
    m_c->placerCam(true, 0, 0);
    EXPECT_LT(testgl::matrixDiff(testgl::currentMatrix(GL_MODELVIEW_MATRIX),
                                 lookAt(-3.5, 2.0, 0.25, -13.5, 2.0, -0.5, 0, 5, 1)),
              1e-12);
    EXPECT_EQ(m_c->getCubeX(), 0.0);
    EXPECT_EQ(m_c->getCubeY(), 0.0);
    EXPECT_EQ(m_c->getCubeLife(), 3.0);

    glLoadIdentity();
    m_c->placerCam(false, 0, 0);
    EXPECT_LT(testgl::matrixDiff(testgl::currentMatrix(GL_MODELVIEW_MATRIX),
                                 lookAt(6, 0, 4, 0, 0, 0, 0, 0, 1)),
              1e-12);
}

TEST_F(ControleTest, DrawsTheCubeOnlyWhileAlive) {
    placeCube(1.0, 2.0);
    glLoadIdentity();
    auto prims = testgl::captureFeedback([&] {
        glPushMatrix();
        m_c->dessinerCube();
        glPopMatrix();
    });
    // The crate's six faces and a marker per life.
    EXPECT_EQ(worldtest::quadCorners(prims).size(), 6u + 3u);
    m_c->dessinerCube();
    const auto drawn = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    glLoadIdentity();
    glTranslated(1.0, 2.0, 0);
    EXPECT_LT(testgl::matrixDiff(drawn, testgl::currentMatrix(GL_MODELVIEW_MATRIX)), 1e-5);
    glLoadIdentity();

    kill();
    const auto entry = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    prims = testgl::captureFeedback([&] { m_c->dessinerCube(); });
    EXPECT_TRUE(prims.empty());
    EXPECT_EQ(testgl::currentMatrix(GL_MODELVIEW_MATRIX), entry);
}

// Rockets are reached by index: each moves, counts and resets its count on its own.
TEST_F(ControleTest, ForwardsToTheRocketOfTheGivenIndex) {
    EXPECT_TRUE(m_c->activerRoquette(13));
    EXPECT_TRUE(m_c->existeRoquette(13));
    EXPECT_FALSE(m_c->existeRoquette(0));
    const auto prims = testgl::captureFeedback([&] {
        m_c->deplacerRoquette(13);
        m_c->deplacerRoquette(0);
    });
    worldtest::expectRocketShapeAt(prims, -9.8, m_c->getRoquetteY(13));
    EXPECT_EQ(m_c->getRoquetteX(13), -9.8);
    EXPECT_EQ(m_c->getRoquetteX(0), -10.0);

    m_c->retournerRoquette(13);
    m_c->retournerRoquette(13);
    EXPECT_EQ(m_c->getRoquetteZap(13), 2);
    EXPECT_EQ(m_c->getRoquetteZap(12), 0);
    m_c->retourneRoquetteZap(13);
    EXPECT_EQ(m_c->getRoquetteZap(13), 0);
}

} // namespace
