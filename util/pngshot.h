// pngshot.h -- the screenshot key's files: PNG pictures in the player's pictures folder,
// named by the date and time, never over an existing file.
#ifndef DODGECRATER_UTIL_PNGSHOT_H
#define DODGECRATER_UTIL_PNGSHOT_H

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The folder screenshots go to: the XDG pictures folder ($XDG_PICTURES_DIR, else the
// XDG_PICTURES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, ~/.config by default) when it
// is a folder, else ~/Pictures when it is one, else the home folder ($HOME). Empty when
// there is no home.
std::string picturesFolder();

// Writes RGB pixels, rows bottom first as the GL reads them, as an upright 8-bit RGB PNG.
// False, with the reason, when libpng or the stream fails.
bool writePng(std::FILE* out, const std::vector<unsigned char>& rgb, int width, int height,
              std::string& why);

// Saves the picture in `folder` as dodgecrater-YYYY-MM-DD-HH-MM-SS.png for the local time
// `when`, or with -2, -3 ... before .png when that name is taken: an existing file is never
// opened. `path` gets the file written; false with the reason (no file left behind).
bool saveScreenshot(const std::string& folder, std::time_t when,
                    const std::vector<unsigned char>& rgb, int width, int height, std::string& path,
                    std::string& why);

#endif
