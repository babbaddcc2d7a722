#pragma once

// The one place that chooses the shader dialect. Every shader of the game is written once in the
// common subset of GLSL 3.30 core and GLSL ES 3.00; CompileProgram puts the version line (and, for ES,
// the precision line) in front, so the same text runs on desktops and phones.

#include <epoxy/gl.h>
#include <string_view>

namespace velmora::render
{

// Whether the current context is OpenGL ES (read once from the context by the renderer).
bool IsGlesContext();

// Compiles and links a program from the two stage sources without a version line. Throws
// std::runtime_error naming the program and carrying the driver's log when either stage or the link
// fails.
GLuint CompileProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);

// How many programs CompileProgram has built in this process (the renderer reports it).
int CompiledProgramCount();

} // namespace velmora::render
