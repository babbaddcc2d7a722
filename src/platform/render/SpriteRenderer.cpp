#include "platform/render/SpriteRenderer.h"

#include "platform/scene/Fields.h"

namespace velmora
{

const ClassInfo& SpriteRenderer::StaticClass()
{
    static const ClassInfo info = ClassBuilder<SpriteRenderer, Component>("SpriteRenderer")
                                      .Field("color", &SpriteRenderer::color)
                                      .Field("sprite", &SpriteRenderer::sprite)
                                      .Build();
    return info;
}

static const ClassRegistration<SpriteRenderer> registration;

} // namespace velmora
