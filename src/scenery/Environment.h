#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"

#include <glm/vec3.hpp>
#include <vector>

namespace velmora
{

// The scenery around the board: blocks that rise from below at a game's start and sink when it is left.
class Environment : public Entity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float START_POSITION_OFFSET = 3.5f;
    static constexpr float POSITION_OFFSET_MAX = 0.15f;
    static constexpr float CONSTANT_TIMEOUT = 0.1f;
    static constexpr float RANDOM_TIMEOUT_MIN = 0.0f;
    static constexpr float RANDOM_TIMEOUT_MAX = 0.05f;
    static constexpr float RISE_SPEED_MIN = 1.5f;
    static constexpr float RISE_SPEED_MAX = 2.0f;

    // Records the designed positions and lowers every block.
    void Init() override;
    // Starts the rise of all blocks; returns at once.
    void Show();
    // Starts the sinking of all blocks and the scenery's destruction 2 s later; returns at once.
    void Hide();

    Process RiseAnimation(ObjectRef<SceneObject> block, float delay, float speed, int i);
    Process FadeOutBlockAnimation(ObjectRef<SceneObject> block, float delay, float speed, int i);

    std::vector<SceneObject*> blocks;
    std::vector<glm::vec3> basePositions;

private:
    void ShakeCamera();
};

} // namespace velmora
