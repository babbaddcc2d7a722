/*
 * Reads a post-processing volume from scene data, with the vignette as a nested object. Settings
 * left out keep the values they had, and an unknown one is an error.
 */
#include "platform/render/PostProcessVolume.h"

#include "platform/scene/Fields.h"

namespace velmora
{

// The vignette is written as {"intensity": 0.3, "color": [r, g, b, a], "smoothness": 0.4}.
template <> struct FieldCodec<Vignette>
{
    static void Read(Vignette& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_object())
            FailField(context, "expected a vignette object");
        for (const auto& [key, item] : json.items())
        {
            // The key is added to a copy of the context, so a bad intensity is reported at a place
            // ending in "/intensity".
            FieldContext at = context;
            at.place += "/" + key;
            // Stored as written; the renderer clamps it to 0 to 1 when it gathers a frame.
            if (key == "intensity")
                FieldCodec<float>::Read(value.intensity, item, at);
            else if (key == "color")
                FieldCodec<glm::vec4>::Read(value.color, item, at);
            else if (key == "smoothness")
                FieldCodec<float>::Read(value.smoothness, item, at);
            else
                FailField(at, "unknown vignette setting '" + key + "'");
        }
    }
};

const ClassInfo& PostProcessVolume::StaticClass()
{
    static const ClassInfo info = ClassBuilder<PostProcessVolume, Component>("PostProcessVolume")
                                      .Field("hasVignette", &PostProcessVolume::hasVignette)
                                      .Field("vignette", &PostProcessVolume::vignette)
                                      .Build();
    return info;
}

} // namespace velmora
