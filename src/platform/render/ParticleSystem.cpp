/*
 * Keeps an emitter's play state and makes its settings readable from scene data. Play and Stop
 * only record what was asked and when. IsPlaying works its answer out from the game clock, so an
 * emitter needs no update each frame.
 */
#include "platform/render/ParticleSystem.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

#include <string>

namespace velmora
{

void ParticleSystem::Play()
{
    // The renderer mixes this count into its random seed, so each play scatters its particles
    // anew.
    ++playCount;
    lastPlayTime = Time::GameTime();
    stopped = false;
}

void ParticleSystem::Stop()
{
    stopped = true;
}

bool ParticleSystem::IsPlaying() const
{
    if (stopped)
        return false;
    // With duration 1 and a play at game time 10, this turns false at 11. A looping system ends
    // only through Stop.
    return looping || Time::GameTime() - lastPlayTime < static_cast<double>(duration);
}

// A shape is written by its name: "sphere", "ring" or "column".
template <> struct FieldCodec<ParticleSystem::Shape>
{
    static void Read(ParticleSystem::Shape& value, const nlohmann::json& json, const FieldContext& context)
    {
        // A value that is not a string matches no shape and ends in FailField like an unknown
        // name.
        const std::string name = json.is_string() ? json.get<std::string>() : std::string();
        if (name == "sphere")
            value = ParticleSystem::Shape::Sphere;
        else if (name == "ring")
            value = ParticleSystem::Shape::Ring;
        else if (name == "column")
            value = ParticleSystem::Shape::Column;
        else
            FailField(context, "expected a particle shape: sphere, ring or column");
    }
};

const ClassInfo& ParticleSystem::StaticClass()
{
    // Built once, on the first call. The play state is not registered as a field.
    static const ClassInfo info = ClassBuilder<ParticleSystem, Component>("ParticleSystem")
                                      .Field("duration", &ParticleSystem::duration)
                                      .Field("looping", &ParticleSystem::looping)
                                      .Field("count", &ParticleSystem::count)
                                      .Field("speed", &ParticleSystem::speed)
                                      .Field("lifetime", &ParticleSystem::lifetime)
                                      .Field("size", &ParticleSystem::size)
                                      .Field("gravity", &ParticleSystem::gravity)
                                      .Field("shape", &ParticleSystem::shape)
                                      .Field("colors", &ParticleSystem::colors)
                                      .Build();
    return info;
}

} // namespace velmora
