#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"

namespace velmora
{

class Environment;
class Grid;

// Builds and tears down what belongs to one game: the scenery and the board, and the score and joker
// state of a new or continued game.
class Level : public Entity
{
public:
    static const ClassInfo& StaticClass();

    // Prepares the shared data, raises the scenery, and 1.7 s later creates the board and starts its
    // start-up; ends without waiting for the board.
    Process Load(bool isNewGame);
    // Sinks the scenery, lets the buildings fall, and 2 s later destroys everything under the level.
    Process UnloadLevelProcess();

    ObjectRef<Environment> environment;
    ObjectRef<Grid> grid;
};

} // namespace velmora
