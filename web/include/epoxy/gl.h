// The web build's stand-in for libepoxy: WebGL 2 is GLES 3.0, whose functions Emscripten links
// directly, so no loader is needed. Only this header is on the web build's path (web/WebBuild.cmake).
#pragma once

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

// A WebGL context is never desktop OpenGL.
inline bool epoxy_is_desktop_gl()
{
    return false;
}
