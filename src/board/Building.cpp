/*
 * Carries a building from its drop to its landing, with the shadow object tracking it from below.
 * SetShadow detaches the shadow and clears isPlaced, which lets Update move and scale it each
 * frame until OnContact attaches it again and sets the flag. Awake and OnDestroy keep the pairing
 * one to one while the shadow is outside the building's own hierarchy. The sinking and the wiggle
 * are processes that advance by frame time.
 */
#include "board/Building.h"

#include "board/Tile.h"
#include "platform/frame/Time.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/scene/Fields.h"
#include "scenery/PlacementParticle.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace velmora
{

void Building::SetShadow(float yPosition)
{
    SceneObject* shadow = shadowObject.Get();
    if (!shadow)
        throw FatalError("the building '" + GetSceneObject().name + "' has no shadow object");
    // Without a parent the shadow keeps its own height while the building falls; as a child it
    // would come down with it.
    shadow->SetParent(nullptr, true);
    const glm::vec3 position = GetSceneObject().GetWorldPosition();
    shadow->SetWorldPosition({position.x, yPosition, position.z});
    shadow->localScale = glm::vec3(0.0f);
    isPlaced = false;
}

Process Building::FallingAnimation(float delay)
{
    co_await WaitSeconds(delay);
    for (;;)
    {
        SceneObject& object = GetSceneObject();
        // Scaling by the frame time keeps the speed independent of the frame rate: a 0.02 s frame
        // sinks it 0.1 units.
        object.SetWorldPosition(object.GetWorldPosition() +
                                glm::vec3(0.0f, -1.0f, 0.0f) * FALLING_SPEED * Time::DeltaTime());
        co_await NextFrame();
    }
}

void Building::Shake()
{
    // A second wiggle would take a tilted rotation as its rest and leave the building turned.
    if (!isShaking)
        StartProcess(ShakeProcess());
}

Process Building::ShakeProcess()
{
    isShaking = true;
    SceneObject& object = GetSceneObject();
    const glm::quat rest = object.localRotation;
    float t = 0.0f;
    while (t < 1.0f)
    {
        // Two swings either way, dying out.
        const float angle = SHAKE_DEGREES * (1.0f - t) * std::sin(t * 4.0f * 3.14159265f);
        // Each angle is applied to the saved rest, so nothing accumulates. At t = 0.125 the sine
        // is 1 and the angle 9 * 0.875 = 7.875 degrees.
        object.localRotation = rest * glm::angleAxis(glm::radians(angle), glm::vec3(0.0f, 1.0f, 0.0f));
        t += Time::DeltaTime() / SHAKE_SECONDS;
        co_await NextFrame();
    }
    // The last step rarely falls exactly on t = 1, so the rest rotation is put back explicitly.
    object.localRotation = rest;
    isShaking = false;
}

void Building::Awake()
{
    SceneObject* shadow = shadowObject.Get();
    if (!shadow)
        return;
    SceneObject& self = GetSceneObject();
    // A shadow found at or below this building is already its own; otherwise the reference still
    // points at another's.
    for (const SceneObject* ancestor = shadow; ancestor; ancestor = ancestor->GetParent())
        if (ancestor == &self)
            return;
    SceneObject& own = Scene::Current().Instantiate(*shadow, &self, Placement::KeepWorld);
    own.name = shadow->name;
    shadowObject = &own;
}

void Building::Update()
{
    if (isPlaced)
        return;
    SceneObject* shadow = shadowObject.Get();
    if (!shadow)
        return;
    const glm::vec3 position = GetSceneObject().GetWorldPosition();
    shadow->SetWorldPosition({position.x, shadow->GetWorldPosition().y, position.z});
    const float distance = glm::distance(position, shadow->GetWorldPosition());
    // The shadow is directly below, so the distance is the height gap: 0.25 gives 0.15, and 1 or
    // more gives 0.
    const float scale = (1.0f - std::clamp(distance, 0.0f, 1.0f)) * SHADOW_MAX_SCALE;
    shadow->localScale = glm::vec3(scale);
}

void Building::OnContact(SceneObject& other)
{
    SceneObject& self = GetSceneObject();
    // Checking isPlaced before it is set below keeps further contacts from announcing the landing
    // again.
    if (!isPlaced && other.layer == Tile::TILE_LAYER)
    {
        Raise("OnBuildingPlaced");
        InstantiateEntity<PlacementParticle>();
        // Landed: the building stays where it is and leaves the simulation.
        if (auto* body = self.GetComponent<physics::RigidBody>())
            self.RemoveComponent(body);
        if (auto* collider = self.GetComponent<physics::BoxCollider>())
            self.RemoveComponent(collider);
    }
    if (SceneObject* shadow = shadowObject.Get())
        shadow->SetParent(&self, true);
    isPlaced = true;
}

void Building::OnDestroy()
{
    Entity::OnDestroy();
    SceneObject* shadow = shadowObject.Get();
    // An attached shadow is left to the hierarchy; only a detached one needs destroying here.
    if (shadow && shadow->GetParent() != &GetSceneObject() && !shadow->IsDying())
        if (Scene* scene = shadow->GetScene())
            scene->Destroy(*shadow);
}

const ClassInfo& Building::StaticClass()
{
    // NOTE: "type" names a component's class in scene data, so the field is "buildingType" there.
    static const ClassInfo info = ClassBuilder<Building, Entity>("Building")
                                      .Field("shadowObject", &Building::shadowObject)
                                      .Field("isPlaced", &Building::isPlaced)
                                      .Field("buildingType", &Building::type)
                                      .Build();
    return info;
}

} // namespace velmora
