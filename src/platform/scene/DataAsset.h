#pragma once

#include "platform/scene/ClassInfo.h"

#include <string>

namespace velmora
{

// A stored data object loaded by resource path; its name is the last part of that path.
class DataAsset : public Object
{
public:
    DataAsset() = default;
    ~DataAsset() override = default;
    static const ClassInfo& StaticClass();

    const std::string& GetName() const { return name; }

private:
    friend class Resources;
    std::string name;
};

} // namespace velmora
