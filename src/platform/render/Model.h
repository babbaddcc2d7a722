#pragma once

#include <filesystem>
#include <glm/common.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace velmora::render
{

// One vertex of a flat-shaded model: the normal is the face's, the colour its display colour.
struct ModelVertex
{
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    glm::vec4 color{1.0f};
};

// A model as read from its file, before it goes to the GPU.
struct ModelData
{
    std::vector<ModelVertex> vertices;
    std::vector<uint32_t> indices; // triangles
    glm::vec3 boundsMin{0.0f};
    glm::vec3 boundsMax{0.0f};
};

// A model that cannot be used; the text names the file.
class ModelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads a glTF 2.0 file with exactly one mesh of one TRIANGLES primitive carrying POSITION, NORMAL and
// COLOR_0 (float VEC3 or VEC4; without COLOR_0 the material's base colour is used). Throws ModelError.
ModelData LoadModelData(const std::filesystem::path& file);

} // namespace velmora::render
