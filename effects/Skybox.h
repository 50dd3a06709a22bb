// Skybox.h -- six textured faces at +-30 around the current origin: the distant scenery.
#ifndef DODGECRATER_EFFECTS_SKYBOX_H
#define DODGECRATER_EFFECTS_SKYBOX_H

#include <GL/gl.h>

class Skybox {
  public:
    // The position and size are kept but do not affect drawing.
    Skybox(float x, float y, float z, float width, float height, float length);

    void dessiner();

  private:
    float m_x;
    float m_y;
    float m_z;
    float m_width;
    float m_height;
    float m_length;
    GLuint m_texture1; // south
    GLuint m_texture2; // north
    GLuint m_texture3; // down
    GLuint m_texture4; // up
    GLuint m_texture5; // west
    GLuint m_texture6; // east
};

#endif
