/*
 * Finds classes by their registered scene-data name, searches their field and handler lists, walks
 * their base chain and words load errors.
 */
#include "platform/scene/ClassInfo.h"

#include <map>

namespace velmora
{

namespace
{
std::map<std::string, const ClassInfo*, std::less<>>& Registry()
{
    static std::map<std::string, const ClassInfo*, std::less<>> registry;
    return registry;
}

std::string Describe(std::string_view file, std::string_view place, std::string_view what)
{
    std::string text(file);
    text += ": ";
    text += place.empty() ? "/" : place;
    text += ": ";
    text += what;
    return text;
}
} // namespace

LoadError::LoadError(std::string_view file, std::string_view place, std::string_view what)
    : std::runtime_error(Describe(file, place, what))
{
}

const FieldInfo* ClassInfo::FindField(std::string_view fieldName) const
{
    // Base fields stand first in the list, so a name declared again in a derived class finds the
    // base's entry.
    for (const auto& field : fields)
        if (field.name == fieldName)
            return &field;
    return nullptr;
}

const HandlerInfo* ClassInfo::FindHandler(std::string_view handlerName) const
{
    for (const auto& handler : handlers)
        if (handler.name == handlerName)
            return &handler;
    return nullptr;
}

bool ClassInfo::IsA(const ClassInfo& other) const
{
    // Classes are compared by address, so each needs a single ClassInfo; the walk starts at this
    // class, which therefore counts as its own kind.
    for (const ClassInfo* info = this; info; info = info->base)
        if (info == &other)
            return true;
    return false;
}

const ClassInfo* ClassInfo::Find(std::string_view className)
{
    auto& registry = Registry();
    auto it = registry.find(className);
    return it == registry.end() ? nullptr : it->second;
}

void ClassInfo::Register(const ClassInfo& info)
{
    // Only the address is kept, so info must outlive its entry; a different class under the same
    // name replaces the earlier one.
    Registry()[info.name] = &info;
}

} // namespace velmora
