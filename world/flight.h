// flight.h -- what the rockets and the heal pickup share: their lanes, their pace along
// the arena, and their shape.
#ifndef DODGECRATER_WORLD_FLIGHT_H
#define DODGECRATER_WORLD_FLIGHT_H

#include <GL/gl.h>

namespace flight {

// Start of every pass along x, and where a pass ends, in arena units.
constexpr double kStartX = -10.0;
constexpr double kEndX = 9.0;
// Advance per call of deplacer, in arena units.
constexpr double kStep = 0.2;

// A random lane: a whole number from -9 to 9.
double drawLane();

// Draws the rocket shape along +x from (x, y, 0), spun 8 degrees per unit of x: nose,
// body, tail and motor disk as GLU quadrics. The nose texture is bound first; with
// `otherPieces` (body, tail, motor) each later piece binds its own, without it every piece
// wears the nose texture. The model-view matrix is restored; the last texture stays
// bound. Draws nothing when no quadric can be had.
void drawRocketShape(double x, double y, GLuint nose, const GLuint* otherPieces);

// Every shape is drawn with one GLU quadric, made on first use and kept for the run (a
// quadric is only a record of drawing options, with nothing in the GL behind it). With
// `fresh` set, each drawing makes and deletes a quadric of its own instead: the older,
// slower way, kept so that tests can show that both give the same picture.
void setFreshQuadricPerDrawing(bool fresh);

} // namespace flight

#endif
