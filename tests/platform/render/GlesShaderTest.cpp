// The web build draws with WebGL 2 (OpenGL ES 3.0): the renderer's and the user interface's shaders
// must compile in that dialect too, not only in desktop GL's.

#include "platform/Engine.h"
#include "platform/frame/HeadlessBackend.h"
#include "platform/render/GlProgram.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Scene.h"
#include "platform/ui/CanvasPass.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{

TEST(RenderTest, TheShadersCompileUnderOpenGlEs3)
{
    UseOffscreenVideo();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("es", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    SDL_GL_MakeCurrent(window, context);
    ASSERT_TRUE(render::IsGlesContext());
    {
        // The world's three programs, then the canvas's, drawn once over an empty scene.
        Engine engine(VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>());
        render::Renderer renderer(VELMORA_ASSET_DIR);
        Scene& scene = engine.GetScene();
        render::Renderer::SetUiPass([&scene](render::Renderer& drawing, const render::CanvasTransform&) {
            ui::CanvasPass::Draw(drawing, scene, glm::vec2(64.0f));
        });
        EXPECT_NO_THROW(renderer.Render(scene, {64, 64}));
        render::Renderer::SetUiPass({});
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace velmora::test
