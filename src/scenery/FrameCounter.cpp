/*
 * Averages nothing: about once a second it turns the length of the current frame into a whole
 * number and puts that into the linked text, if there is one.
 */
#include "scenery/FrameCounter.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

#include <charconv>

namespace velmora
{

void FrameCounter::Awake()
{
    timeout = 1.0f;
    currentTimeout = 0.0f;
}

void FrameCounter::Update()
{
    if (currentTimeout >= timeout)
    {
        const float frameTime = Time::DeltaTime();
        // The cast drops the fraction, so a frame of 0.016 s shows 62; a zero frame time shows 0
        // instead of dividing by zero.
        const long rate = frameTime > 0.0f ? static_cast<long>(1.0f / frameTime) : 0;
        if (text)
        {
            // Written into the text's own buffer, so a refresh allocates nothing once it has grown.
            char digits[24];
            auto end = std::to_chars(digits, digits + sizeof digits, rate).ptr;
            text->text.assign(digits, end);
        }
        currentTimeout = 0.0f;
    }
    currentTimeout += Time::DeltaTime();
}

const ClassInfo& FrameCounter::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<FrameCounter, Component>("FrameCounter").Field("text", &FrameCounter::text).Build();
    return info;
}

} // namespace velmora
