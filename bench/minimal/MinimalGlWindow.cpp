// The smallest SDL + GL program the game's window is measured against: it opens a window with an
// OpenGL 3.3 core context through libepoxy, clears it and presents. With --frames N it presents N
// cleared frames and prints the mean frame time (wall clock and processor time, each frame finished on
// the GPU); it always prints "presented" after the first frame.
//
//     MinimalGlWindow [--frames N] [--size WxH]

#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <epoxy/gl.h>
#include <time.h>

// Processor time of all the process's threads, the rasteriser's too.
static double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int main(int argc, char** argv)
{
    int frames = 1;
    int width = 1080;
    int height = 1920;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--frames") == 0)
            frames = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--size") == 0)
            std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context)
    {
        std::fprintf(stderr, "no OpenGL window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    double total = 0.0;
    double cpu = 0.0;
    for (int frame = 0; frame < frames; ++frame)
    {
        const double cpuStart = CpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
        }
        glViewport(0, 0, width, height);
        glClearColor(0.56f, 0.8f, 0.95f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        // The offscreen driver's swap flushes nothing: finish, so that the frame is really drawn.
        glFinish();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuMilliseconds() - cpuStart;
        if (frame == 0)
        {
            std::printf("presented\n");
            std::fflush(stdout);
        }
    }
    std::printf("frame_ms %.4f\nframe_cpu_ms %.4f\n", total / frames, cpu / frames);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
