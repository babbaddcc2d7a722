#pragma once

#include <glm/vec3.hpp>

namespace velmora
{

// Timing and scale of the board's animations: times in seconds, speeds in progress per second.
struct AnimationSettings
{
    static constexpr float NEXT_BLOCK_SHIFT_SPEED = 3.0f;
    static constexpr float NEXT_BLOCK_CREATION_TIMEOUT = 0.2f;
    static constexpr float NEXT_BLOCK_CREATED_TIMEOUT = 0.1f;
    static constexpr float BLOCK_SCALE_ANIMATION_SPEED = 15.0f;
    static constexpr float STARTING_BLOCK_CREATION_TIMEOUT_MAX = 0.5f;
    static constexpr float STARTING_BLOCK_CREATION_TIMEOUT_MIN = 0.35f;
    static constexpr float BLOCK_MERGE_TIMEOUT = 0.3f;
    static constexpr float BLOCK_MERGE_SPEED = 6.0f;
    static constexpr glm::vec3 BLOCK_MAX_SCALE{1.25f, 1.25f, 1.25f};
};

} // namespace velmora
