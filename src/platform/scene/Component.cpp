/*
 * Supplies the descriptions of two root classes, which have no base and declare no fields or
 * handlers.
 */
#include "platform/scene/Component.h"

#include "platform/scene/DataAsset.h"
#include "platform/scene/Fields.h"

namespace velmora
{

const ClassInfo& Component::StaticClass()
{
    // Since enabled is not declared as a field, a clone starts with its default, true, whatever
    // the original holds.
    static const ClassInfo info = ClassBuilder<Component>("Component").Build();
    return info;
}

const ClassInfo& DataAsset::StaticClass()
{
    static const ClassInfo info = ClassBuilder<DataAsset>("DataAsset").Build();
    return info;
}

} // namespace velmora
