/*
 * Connects the sprite component to scene data: its class description lists the fields a file may
 * set, and the codec turns a shape's name into its enum value. When a sprite is loaded, the reader
 * that ClassBuilder makes for shape calls this codec. The specialisation has to stand before
 * StaticClass, because declaring the shape field there instantiates it.
 */
#include "platform/render/SpriteRenderer.h"

#include "platform/scene/Fields.h"

#include <array>
#include <utility>

namespace velmora
{

// A shape is written by its name: "picture", "square", "disc", "frame", "glow" or "none".
template <> struct FieldCodec<SpriteRenderer::Shape>
{
    static void Read(SpriteRenderer::Shape& value, const nlohmann::json& json, const FieldContext& context)
    {
        using Shape = SpriteRenderer::Shape;
        static constexpr std::array<std::pair<const char*, Shape>, 6> names{{{"picture", Shape::Picture},
                                                                              {"square", Shape::Square},
                                                                              {"disc", Shape::Disc},
                                                                              {"frame", Shape::Frame},
                                                                              {"glow", Shape::Glow},
                                                                              {"none", Shape::None}}};
        // The match is exact and case-sensitive: "disc" gives Shape::Disc, while "Disc" fails. A
        // value that is not a string skips the search and ends in the same error, with value left
        // as it was.
        if (json.is_string())
            for (const auto& [name, shape] : names)
                if (json.get<std::string>() == name)
                {
                    value = shape;
                    return;
                }
        FailField(context, "expected a shape: picture, square, disc, frame, glow or none");
    }
};

const ClassInfo& SpriteRenderer::StaticClass()
{
    // Built on the first call and kept for the whole run, since objects and the registry hold its
    // address.
    static const ClassInfo info = ClassBuilder<SpriteRenderer, Component>("SpriteRenderer")
                                      .Field("color", &SpriteRenderer::color)
                                      .Field("sprite", &SpriteRenderer::sprite)
                                      .Field("shape", &SpriteRenderer::shape)
                                      .Field("size", &SpriteRenderer::size)
                                      .Field("frameWidth", &SpriteRenderer::frameWidth)
                                      .Field("background", &SpriteRenderer::background)
                                      .Build();
    return info;
}

} // namespace velmora
