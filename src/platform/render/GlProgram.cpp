/*
 * Builds shader programs from sources that carry no version line. CompileProgram compiles both
 * stages through CompileStage, which puts the header for the current context in front, then links
 * them and counts the success. An OpenGL context must be current before any of this is called.
 */
#include "platform/render/GlProgram.h"

#include <stdexcept>
#include <string>

namespace velmora::render
{

namespace
{
int compiledPrograms = 0;

GLuint CompileStage(std::string_view name, GLenum stage, std::string_view source)
{
    // The version directive has to come before everything else in the shader text, so sources must
    // not bring their own. GLSL ES has no default float precision in fragment shaders, so it is
    // set here.
    const std::string header = IsGlesContext() ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
    const std::string text = header + std::string(source);
    const GLuint shader = glCreateShader(stage);
    const char* pointer = text.c_str();
    glShaderSource(shader, 1, &pointer, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[2048] = {};
        // The log is read before the shader is deleted, since it goes with it. Longer logs are cut
        // to fit the buffer, including the closing zero.
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error("the " + std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                                 " shader of '" + std::string(name) + "' does not compile: " + log);
    }
    return shader;
}
} // namespace

bool IsGlesContext()
{
    return !epoxy_is_desktop_gl();
}

GLuint CompileProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource)
{
    const GLuint vertex = CompileStage(name, GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = CompileStage(name, GL_FRAGMENT_SHADER, fragmentSource);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; it lives on until the program is deleted, so the
    // program becomes the sole owner of both stages.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        throw std::runtime_error("the shader program '" + std::string(name) + "' does not link: " + log);
    }
    // Reached only after a successful link, so failed programs are not counted.
    ++compiledPrograms;
    return program;
}

int CompiledProgramCount()
{
    return compiledPrograms;
}

} // namespace velmora::render
