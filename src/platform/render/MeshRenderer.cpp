/*
 * Registers the model path, colour and sprite tint switch as fields under the class name
 * MeshRenderer, built once on the first call.
 */
#include "platform/render/MeshRenderer.h"

#include "platform/scene/Fields.h"

namespace velmora
{

const ClassInfo& MeshRenderer::StaticClass()
{
    static const ClassInfo info = ClassBuilder<MeshRenderer, Component>("MeshRenderer")
                                      .Field("model", &MeshRenderer::model)
                                      .Field("color", &MeshRenderer::color)
                                      .Field("tintFromSprite", &MeshRenderer::tintFromSprite)
                                      .Build();
    return info;
}

} // namespace velmora
