/* The empty page the web build is measured against: SDL2 opens a WebGL 2 context on the page's canvas and
   clears it every frame, through the same toolchain, libraries and page as the game. */
#include <SDL2/SDL.h>
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <stdio.h>

static SDL_Window* window;

/* The page times each frame's work and notes the first drawn frame (page.js). */
EM_JS(void, report_frame, (double milliseconds), {
    if (Module["velmoraFrame"]) Module["velmoraFrame"](milliseconds);
});

static void frame(void)
{
    const double start = emscripten_get_now();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.55f, 0.75f, 0.45f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    report_frame(emscripten_get_now() - start);
}

int main(void)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window = SDL_CreateWindow("baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 390, 844,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == NULL || SDL_GL_CreateContext(window) == NULL) {
        fprintf(stderr, "no WebGL 2 context: %s\n", SDL_GetError());
        return 1;
    }
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
