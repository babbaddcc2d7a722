/*
 * Moves the scenery blocks up into place and down again, one animation process per block,
 * staggered by list order. Init must run before Show, because it records the resting positions
 * that the rise returns to. Show and Hide only start the processes, which then advance frame by
 * frame and keep asking the camera to shake. Hide also schedules the destruction of the whole
 * object.
 */
#include "scenery/Environment.h"

#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/Fields.h"
#include "scenery/IsometricCamera.h"

#include <algorithm>
#include <glm/common.hpp>

namespace velmora
{

namespace
{
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 DOWN{0.0f, -1.0f, 0.0f};

glm::vec3 Lerp(const glm::vec3& from, const glm::vec3& to, float t)
{
    return from + (to - from) * std::clamp(t, 0.0f, 1.0f);
}
} // namespace

void Environment::Init()
{
    Entity::Init();
    // Cleared first so that index i here matches blocks[i] even if Init runs again.
    basePositions.clear();
    for (SceneObject* block : blocks)
    {
        basePositions.push_back(block->GetWorldPosition());
        block->SetWorldPosition(basePositions.back() + START_POSITION_OFFSET * DOWN);
    }
}

// Does nothing when there is no main camera, its object has no parent, or the parent has no
// IsometricCamera.
void Environment::ShakeCamera()
{
    // The camera entity is the parent of the main camera's object.
    Camera* camera = Camera::Main();
    SceneObject* rig = camera ? camera->GetSceneObject().GetParent() : nullptr;
    if (auto* isometricCamera = rig ? rig->GetComponent<IsometricCamera>() : nullptr)
        isometricCamera->StartShake();
}

void Environment::Show()
{
    // The scenery's rumble, once as the blocks start to rise.
    Raise("OnCreateEnvironment");
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // Two separate statements fix the order of the draws: delay, then speed, block by block.
        // The block at index 3 starts after 0.3 s plus up to 0.05 s.
        const float d = Random::Range(RANDOM_TIMEOUT_MIN, RANDOM_TIMEOUT_MAX);
        const float s = Random::Range(RISE_SPEED_MIN, RISE_SPEED_MAX);
        StartProcess(RiseAnimation(blocks[i], d + static_cast<float>(i) * CONSTANT_TIMEOUT, s, static_cast<int>(i)));
    }
}

void Environment::Hide()
{
    // The last block to rise is the first to sink. basePositions keeps its old order, which is
    // enough here because sinking starts from where a block currently stands.
    std::reverse(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const float d = Random::Range(RANDOM_TIMEOUT_MIN, RANDOM_TIMEOUT_MAX);
        const float s = Random::Range(RISE_SPEED_MIN, RISE_SPEED_MAX);
        StartProcess(
            FadeOutBlockAnimation(blocks[i], d + static_cast<float>(i) * CONSTANT_TIMEOUT, s, static_cast<int>(i)));
    }
    // The delay leaves time to sink: with ten blocks the last waits at most 0.95 s and then moves
    // for about 0.67 s at the lowest speed.
    Scene::Current().Destroy(GetSceneObject(), 2.0f);
}

Process Environment::RiseAnimation(ObjectRef<SceneObject> block, float delay, float speed, int i)
{
    ShakeCamera();
    co_await WaitSeconds(delay);
    const glm::vec3 start = block->GetWorldPosition();
    const glm::vec3 top = basePositions[static_cast<size_t>(i)] + POSITION_OFFSET_MAX * UP;
    float t = 0.0f;
    co_await NextFrame();
    while (t < 1.0f)
    {
        block->SetWorldPosition(Lerp(start, top, t));
        t += speed * Time::DeltaTime();
        ShakeCamera();
        co_await NextFrame();
    }
    // The loop ends once t reaches 1 without drawing that step, so the exact top is set here. The
    // block overshoots its resting place by 0.15 and then settles back at twice the speed.
    block->SetWorldPosition(top);
    t = 0.0f;
    co_await NextFrame();
    while (t < 1.0f)
    {
        block->SetWorldPosition(Lerp(top, basePositions[static_cast<size_t>(i)], t));
        t += 2.0f * speed * Time::DeltaTime();
        ShakeCamera();
        co_await NextFrame();
    }
    block->SetWorldPosition(basePositions[static_cast<size_t>(i)]);
}

Process Environment::FadeOutBlockAnimation(ObjectRef<SceneObject> block, float delay, float speed, int)
{
    ShakeCamera();
    co_await WaitSeconds(delay);
    const glm::vec3 start = block->GetWorldPosition();
    // Measured from the position after the delay, not from basePositions, so a block caught
    // partway through its rise sinks from there without a jump.
    const glm::vec3 end = start + START_POSITION_OFFSET * DOWN;
    float t = 0.0f;
    co_await NextFrame();
    while (t < 1.0f)
    {
        block->SetWorldPosition(Lerp(start, end, t));
        t += speed * Time::DeltaTime();
        ShakeCamera();
        co_await NextFrame();
    }
    block->SetWorldPosition(end);
    co_await NextFrame();
}

const ClassInfo& Environment::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<Environment, Entity>("Environment").Field("blocks", &Environment::blocks).Build();
    return info;
}

} // namespace velmora
