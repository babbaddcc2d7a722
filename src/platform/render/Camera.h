#pragma once

#include "platform/frame/ReferenceCanvas.h"

#include "platform/scene/Component.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace velmora
{

struct Ray
{
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

// An orthographic camera looking along its object's local -z axis. Screen points are in pixels with
// the origin at the top left.
class Camera : public Component
{
public:
    static const ClassInfo& StaticClass();

    // Width over height of the reference canvas.
    static constexpr float REFERENCE_ASPECT = REFERENCE_CANVAS.x / REFERENCE_CANVAS.y;

    float orthographicSize = 5.0f; // half the view's height in world units (on screens at least as wide as the canvas)
    float nearPlane = 0.1f;
    float farPlane = 100.0f;
    bool isMain = true;
    glm::vec4 backgroundColor{0.55f, 0.78f, 0.93f, 1.0f};

    void Awake() override;
    void OnDestroy() override;

    glm::mat4 GetViewMatrix() const;
    glm::mat4 GetProjectionMatrix(glm::vec2 screenSize) const;
    // x and y in pixels, z the distance in front of the camera.
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    Ray ScreenPointToRay(glm::vec2 screenPoint) const;

    // The main camera of the scene (the last one marked main that entered it), or nullptr.
    static Camera* Main();
};

} // namespace velmora
