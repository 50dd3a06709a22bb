// fonctions.h -- the arena: floor and three low walls, drawn in arena coordinates.
#ifndef DODGECRATER_GAME_FONCTIONS_H
#define DODGECRATER_GAME_FONCTIONS_H

#include <GL/gl.h>

// Draws the floor with *texture2 and the walls with *texture3 (names read at each
// call); leaves the wall texture bound and changes nothing else.
void dessiner(GLuint* texture2, GLuint* texture3);

#endif
