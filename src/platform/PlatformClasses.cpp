/*
 * Hands the engine's component classes, from sound and physics to rendering and user interface, to
 * the class registry in one call; a new platform component has to join this list to be registered
 * with them.
 */
#include "platform/PlatformClasses.h"

#include "platform/audio/AudioSource.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Animator.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/PostProcessVolume.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/ui/Widgets.h"

namespace velmora
{

void RegisterPlatformClasses()
{
    RegisterClasses<AudioSource, physics::RigidBody, physics::BoxCollider, Animator, Camera, MeshRenderer,
                    ParticleSystem, PostProcessVolume, SpriteRenderer, ui::Canvas, ui::RectTransform, ui::Image,
                    ui::Text, ui::CanvasGroup>();
}

} // namespace velmora
