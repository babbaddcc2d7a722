#pragma once

namespace velmora
{

// Registers the engine's own component classes by their scene-data names. Each program calls it (through
// RegisterGameClasses) before it loads scene data; calling it again changes nothing.
void RegisterPlatformClasses();

} // namespace velmora
