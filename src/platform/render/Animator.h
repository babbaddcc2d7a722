#pragma once

#include "platform/scene/Component.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora
{

// A component that an animation calls back into at set points of its clip.
class AnimationEventReceiver
{
public:
    virtual void OnAnimationEvent(std::string_view call) = 0;

protected:
    ~AnimationEventReceiver() = default;
};

// An animation controller with named triggers. Setting a trigger plays its clip; the clip's events call
// back, at their time after the trigger, into the receivers on the same object.
class Animator : public Component
{
public:
    static const ClassInfo& StaticClass();

    struct Event
    {
        std::string trigger;
        float time = 0.0f;
        std::string call;
    };

    void SetTrigger(const std::string& trigger);
    void Update() override;

    const std::vector<std::string>& GetTriggers() const { return triggers; }

    std::vector<Event> events;

private:
    struct Playing
    {
        std::string trigger;
        float elapsed;
    };
    std::vector<std::string> triggers;
    std::vector<Playing> playing;
};

} // namespace velmora
