#pragma once

namespace velmora
{

// Registers every class that scene data may name: the engine's and the game's. The application, the
// tools and the tests call it before they load scene data; calling it again changes nothing.
void RegisterGameClasses();

} // namespace velmora
