// What the library does when a process loads and unloads it: make and blank the image, and
// free it again (exports.cc); attach_posix.cc and attach_win.cc call them at the right moments.
#pragma once

namespace quarnel {

void attachImage();
void detachImage();

}  // namespace quarnel
