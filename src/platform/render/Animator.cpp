/*
 * Treats an animation clip as a timer over a list of events. SetTrigger starts a timer, and Update
 * advances the running ones by the frame time and passes each event they cross to the receivers on
 * the same object. A clip has no length of its own: it lasts until no event of its trigger lies
 * ahead.
 */
#include "platform/render/Animator.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>

namespace velmora
{

// An event is written as {"trigger": "GetJoker", "time": 0.2, "call": "PlayJokerSound"}.
template <> struct FieldCodec<Animator::Event>
{
    // Keys may come in any order, and a key that is left out keeps the member's default. The place
    // is extended by the key so that a failure points at the exact setting.
    static void Read(Animator::Event& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_object())
            FailField(context, "expected an animation event");
        for (const auto& [key, item] : json.items())
        {
            FieldContext at = context;
            at.place += "/" + key;
            if (key == "trigger")
                FieldCodec<std::string>::Read(value.trigger, item, at);
            else if (key == "time")
                FieldCodec<float>::Read(value.time, item, at);
            else if (key == "call")
                FieldCodec<std::string>::Read(value.call, item, at);
            else
                FailField(at, "unknown animation event setting '" + key + "'");
        }
    }
};

void Animator::SetTrigger(const std::string& trigger)
{
    // triggers keeps the history for GetTriggers, while playing holds only the running clips.
    // Setting the same trigger twice runs two independent timers.
    triggers.push_back(trigger);
    playing.push_back({trigger, 0.0f});
}

void Animator::Update()
{
    if (playing.empty())
        return;
    const float frameTime = Time::DeltaTime();
    // A receiver may call SetTrigger from its callback and grow playing, so the loop uses an index
    // and reads the size anew. A clip added that way is already advanced in this same pass.
    for (size_t p = 0; p < playing.size(); ++p)
    {
        const float before = playing[p].elapsed;
        const float after = before + frameTime;
        playing[p].elapsed = after;
        for (const Event& event : events)
        {
            // The window includes before and excludes after, so consecutive frames neither skip
            // nor repeat an event, and one at time 0 fires in the first update. Going from 0.1 to
            // 0.2 leaves an event at 0.2 for the next frame.
            if (event.trigger != playing[p].trigger || event.time < before || event.time >= after)
                continue;
            for (const auto& component : GetSceneObject().GetComponents())
                if (auto* receiver = dynamic_cast<AnimationEventReceiver*>(component.get()))
                    receiver->OnAnimationEvent(event.call);
        }
    }
    // A clip ends after its last event.
    std::erase_if(playing, [this](const Playing& clip) {
        // An event exactly at elapsed has not fired yet, hence >=. A trigger without events is
        // dropped in its first update.
        return std::none_of(events.begin(), events.end(), [&clip](const Event& event) {
            return event.trigger == clip.trigger && event.time >= clip.elapsed;
        });
    });
}

const ClassInfo& Animator::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Animator, Component>("Animator").Field("events", &Animator::events).Build();
    return info;
}

} // namespace velmora
