// window.h -- the window the picture is shown in: resized by the window manager, started
// at a size, switched to full screen and back; the picture kept at the game's aspect.
#ifndef DODGECRATER_GAME_WINDOW_H
#define DODGECRATER_GAME_WINDOW_H

#include "game/frame.h"

// Where the picture goes in a window of `width` x `height`: as large as it fits at the
// window's own 4:3, centred, with bars on the two sides the window's shape leaves over.
// {x, y, width, height} from the lower-left corner.
struct PictureRect {
    int x, y, width, height;
};
PictureRect pictureRect(int width, int height);

// Sets the viewport for the display just opened (the whole screen in full screen, as it
// always was; the picture's place in a window) and the overlay texts' layout and fonts
// for its size.
void fitPicture(GameState& s);

// What the events asked of the window, done once they are all read: a new size from the
// window manager, or the switch between the window and full screen (F11). The textures,
// fonts and sounds go on as they were; a display that refuses leaves the game where it was,
// with one line on stderr.
void applyWindowChanges(GameState& s);

#endif
