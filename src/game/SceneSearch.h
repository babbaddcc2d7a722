#pragma once

#include "platform/scene/Scene.h"

namespace velmora
{

// The first component of class T in the scene, depth first from the roots; nullptr when there is none.
// For choices made once per press or per input, not for every frame of a hot path.
template <typename T> T* FindInScene()
{
    for (const auto& root : Scene::Current().GetRoots())
        if (T* found = root->GetComponentInChildren<T>())
            return found;
    return nullptr;
}

} // namespace velmora
