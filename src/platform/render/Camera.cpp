/*
 * Turns an object's placement and the orthographic settings into view and projection matrices, and
 * uses both to map between world and screen. Awake and OnDestroy keep a shared list of main
 * cameras, from which Main picks the latest. The two screen conversions use the same size and the
 * same flip of y, so they must be changed together.
 */
#include "platform/render/Camera.h"

#include "platform/Engine.h"
#include "platform/scene/Fields.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

namespace velmora
{

namespace
{
std::vector<Camera*>& MainCameras()
{
    static std::vector<Camera*> cameras;
    return cameras;
}

glm::vec2 ScreenSize()
{
    // Without an engine the reference canvas stands in, so conversions still have a size to work
    // with.
    Engine* engine = Engine::CurrentOrNull();
    return engine ? engine->GetScreenSize() : REFERENCE_CANVAS;
}
} // namespace

void Camera::Awake()
{
    // isMain is read only here; changing it later neither adds nor removes the camera.
    if (isMain)
        MainCameras().push_back(this);
}

void Camera::OnDestroy()
{
    // Erases by value, so it does nothing for a camera that was never listed. When the latest main
    // camera goes, the one before it takes over.
    std::erase(MainCameras(), this);
}

Camera* Camera::Main()
{
    auto& cameras = MainCameras();
    return cameras.empty() ? nullptr : cameras.back();
}

glm::mat4 Camera::GetViewMatrix() const
{
    const SceneObject& object = GetSceneObject();
    // The object's scale is left out on purpose of the view: only position and rotation count, so
    // a scaled parent does not zoom the picture.
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), object.GetWorldPosition()) *
                            glm::mat4_cast(object.GetWorldRotation());
    return glm::inverse(world);
}

glm::mat4 Camera::GetProjectionMatrix(glm::vec2 screenSize) const
{
    // The lower bounds here and below keep a screen of zero height or width from causing a
    // division by zero.
    const float aspect = screenSize.x / std::max(screenSize.y, 1.0f);
    // A screen narrower than the reference canvas shows more height, so that the width the canvas
    // shows stays in view.
    const float halfHeight = orthographicSize * std::max(1.0f, REFERENCE_ASPECT / std::max(aspect, 1e-3f));
    // With a reference aspect of 0.5 and a screen aspect of 0.4, a size of 5 gives a half height
    // of 6.25 and a half width of 2.5, just what the canvas shows (5 * 0.5).
    const float halfWidth = halfHeight * aspect;
    return glm::ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, nearPlane, farPlane);
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const
{
    const glm::vec2 size = ScreenSize();
    const glm::vec4 view = GetViewMatrix() * glm::vec4(world, 1.0f);
    const glm::vec4 clip = GetProjectionMatrix(size) * view;
    // An orthographic projection leaves w at 1, so clip coordinates need no division. Clip y
    // points up and screen y down, hence the flip: on a 1000 by 2000 screen, clip (0, 0.5) becomes
    // pixel (500, 500). View space looks along -z, so negating z gives the distance in front.
    return {(clip.x + 1.0f) * 0.5f * size.x, (1.0f - clip.y) * 0.5f * size.y, -view.z};
}

Ray Camera::ScreenPointToRay(glm::vec2 screenPoint) const
{
    const glm::vec2 size = ScreenSize();
    const glm::vec2 ndc(screenPoint.x / size.x * 2.0f - 1.0f, 1.0f - screenPoint.y / size.y * 2.0f);
    const glm::mat4 inverse = glm::inverse(GetProjectionMatrix(size) * GetViewMatrix());
    // Depth -1 is the near plane and 1 the far plane in OpenGL's clip space. The ray therefore
    // starts on the near plane, not at the camera's position.
    const glm::vec4 nearPoint = inverse * glm::vec4(ndc, -1.0f, 1.0f);
    const glm::vec4 farPoint = inverse * glm::vec4(ndc, 1.0f, 1.0f);
    const glm::vec3 from = glm::vec3(nearPoint) / nearPoint.w;
    const glm::vec3 to = glm::vec3(farPoint) / farPoint.w;
    return {from, glm::normalize(to - from)};
}

const ClassInfo& Camera::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Camera, Component>("Camera")
                                      .Field("orthographicSize", &Camera::orthographicSize)
                                      .Field("nearPlane", &Camera::nearPlane)
                                      .Field("farPlane", &Camera::farPlane)
                                      .Field("isMain", &Camera::isMain)
                                      .Field("backgroundColor", &Camera::backgroundColor)
                                      .Build();
    return info;
}

} // namespace velmora
