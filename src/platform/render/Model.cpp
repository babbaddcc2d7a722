/*
 * Loads a text glTF file with a single triangle mesh into plain vertices, indices and bounds.
 * LoadModelData checks the file's shape first, then has ReadFloats and ReadIndices copy the
 * accessors out of their buffers, and merges the material's base colour into the vertex colours.
 * The checks on counts and indices run before the data is returned, so a caller gets whole
 * triangles whose indices all lie within the vertices.
 */
#include "platform/render/Model.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace velmora::render
{

namespace
{
[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what)
{
    throw ModelError("the model " + file.string() + " " + what);
}

// The accessor's elements as floats, components per element given; nothing else is accepted.
std::vector<float> ReadFloats(const tinygltf::Model& model, int accessorIndex, int components,
                              const std::filesystem::path& file, const char* attribute)
{
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(model.accessors.size()))
        Fail(file, std::string("has no accessor for ") + attribute);
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(accessorIndex)];
    const int have = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
    if (accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || have != components)
        Fail(file, std::string("has ") + attribute + " that is not float with " + std::to_string(components) +
                       " components");
    if (accessor.bufferView < 0 || accessor.bufferView >= static_cast<int>(model.bufferViews.size()))
        Fail(file, std::string("has no buffer view for ") + attribute);
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    const tinygltf::Buffer& buffer = model.buffers.at(static_cast<size_t>(view.buffer));
    // A byteStride of 0 means the elements are tightly packed. Otherwise attributes may be
    // interleaved, and the stride leads from one element to the next.
    const size_t stride = view.byteStride ? view.byteStride : sizeof(float) * static_cast<size_t>(components);
    const size_t start = view.byteOffset + accessor.byteOffset;
    const size_t elementBytes = sizeof(float) * static_cast<size_t>(components);
    // The last element needs only its own bytes, not a full stride: three vec3 at stride 24 need
    // 24 * 2 + 12 = 60 bytes, not 72. An empty accessor is let through first, because count - 1
    // would wrap around.
    if (accessor.count > 0 && start + stride * (accessor.count - 1) + elementBytes > buffer.data.size())
        Fail(file, std::string("has ") + attribute + " beyond the end of its buffer");
    std::vector<float> values(accessor.count * static_cast<size_t>(components));
    // Copies element by element, which drops any interleaved bytes and leaves the values packed.
    // memcpy also avoids reading floats through a pointer that may not be aligned.
    for (size_t i = 0; i < accessor.count; ++i)
        std::memcpy(values.data() + i * static_cast<size_t>(components), buffer.data.data() + start + stride * i,
                    elementBytes);
    return values;
}

// Widens indices of 8, 16 or 32 bits to 32 bits, so the rest of the loader deals with one type.
// Whether they point at existing vertices is checked by LoadModelData, which knows the vertex
// count.
std::vector<uint32_t> ReadIndices(const tinygltf::Model& model, int accessorIndex, const std::filesystem::path& file)
{
    const tinygltf::Accessor& accessor = model.accessors.at(static_cast<size_t>(accessorIndex));
    if (accessor.type != TINYGLTF_TYPE_SCALAR || accessor.bufferView < 0)
        Fail(file, "has indices that are not scalars in a buffer");
    const tinygltf::BufferView& view = model.bufferViews.at(static_cast<size_t>(accessor.bufferView));
    const tinygltf::Buffer& buffer = model.buffers.at(static_cast<size_t>(view.buffer));
    const size_t size = static_cast<size_t>(tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType)));
    const size_t stride = view.byteStride ? view.byteStride : size;
    const size_t start = view.byteOffset + accessor.byteOffset;
    // Same rule as in ReadFloats: the last index needs only its own size, and an empty accessor
    // must not reach count - 1.
    if (accessor.count > 0 && start + stride * (accessor.count - 1) + size > buffer.data.size())
        Fail(file, "has indices beyond the end of their buffer");
    std::vector<uint32_t> indices(accessor.count);
    for (size_t i = 0; i < accessor.count; ++i)
    {
        const unsigned char* at = buffer.data.data() + start + stride * i;
        switch (accessor.componentType)
        {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            indices[i] = *at;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t value = 0;
            // The bytes may lie at any address, so the value is copied out rather than read
            // through a cast pointer.
            std::memcpy(&value, at, sizeof value);
            indices[i] = value;
            break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            std::memcpy(&indices[i], at, sizeof(uint32_t));
            break;
        default:
            Fail(file, "has indices of an unknown component type");
        }
    }
    return indices;
}
} // namespace

ModelData LoadModelData(const std::filesystem::path& file)
{
    if (!std::filesystem::is_regular_file(file))
        Fail(file, "does not exist");
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error;
    std::string warning;
    // Reads the JSON form of glTF only; a binary .glb file fails here.
    if (!loader.LoadASCIIFromFile(&model, &error, &warning, file.string()))
        Fail(file, "cannot be read: " + error);
    if (model.meshes.size() != 1 || model.meshes[0].primitives.size() != 1)
        Fail(file, "must hold exactly one mesh with one primitive");
    const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
    // tinygltf uses -1 for a mode that was not set, and glTF defines triangles as the default.
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES && primitive.mode != -1)
        Fail(file, "has a primitive that is not made of triangles");
    // Gives the accessor's index, or -1 when the primitive lacks the attribute.
    const auto attribute = [&primitive](const char* name) {
        const auto found = primitive.attributes.find(name);
        return found == primitive.attributes.end() ? -1 : found->second;
    };
    if (attribute("POSITION") < 0 || attribute("NORMAL") < 0)
        Fail(file, "lacks POSITION or NORMAL");
    const std::vector<float> positions = ReadFloats(model, attribute("POSITION"), 3, file, "POSITION");
    const std::vector<float> normals = ReadFloats(model, attribute("NORMAL"), 3, file, "NORMAL");
    const size_t count = positions.size() / 3;
    if (normals.size() / 3 != count)
        Fail(file, "has fewer normals than positions");

    // White is the neutral factor, so a primitive without a material keeps its vertex colours as
    // they are.
    glm::vec4 baseColor(1.0f);
    if (primitive.material >= 0 && primitive.material < static_cast<int>(model.materials.size()))
    {
        const auto& factor = model.materials[static_cast<size_t>(primitive.material)].pbrMetallicRoughness.baseColorFactor;
        if (factor.size() == 4)
            baseColor = glm::vec4(factor[0], factor[1], factor[2], factor[3]);
    }
    std::vector<float> colors;
    int colorComponents = 4;
    if (const int colorAccessor = attribute("COLOR_0"); colorAccessor >= 0)
    {
        // glTF allows colours with or without alpha. Any type other than VEC3 is requested as four
        // components, so ReadFloats rejects what is neither.
        colorComponents = model.accessors.at(static_cast<size_t>(colorAccessor)).type == TINYGLTF_TYPE_VEC3 ? 3 : 4;
        colors = ReadFloats(model, colorAccessor, colorComponents, file, "COLOR_0");
        if (colors.size() / static_cast<size_t>(colorComponents) != count)
            Fail(file, "has fewer colours than positions");
    }

    ModelData data;
    data.vertices.resize(count);
    // The bounds start inside out, so the first vertex sets both corners. With no vertices they
    // would stay that way, but such a model fails the checks on indices below.
    data.boundsMin = glm::vec3(std::numeric_limits<float>::max());
    data.boundsMax = glm::vec3(-std::numeric_limits<float>::max());
    for (size_t i = 0; i < count; ++i)
    {
        ModelVertex& vertex = data.vertices[i];
        vertex.position = {positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]};
        vertex.normal = {normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]};
        if (!colors.empty())
        {
            const float* c = colors.data() + i * static_cast<size_t>(colorComponents);
            // A colour without alpha counts as opaque.
            vertex.color = {c[0], c[1], c[2], colorComponents == 4 ? c[3] : 1.0f};
        }
        // Without COLOR_0 this multiplies the default colour of ModelVertex. Merging the factor
        // here means the returned data needs no separate material colour.
        vertex.color *= baseColor;
        data.boundsMin = glm::min(data.boundsMin, vertex.position);
        data.boundsMax = glm::max(data.boundsMax, vertex.position);
    }
    if (primitive.indices >= 0)
        data.indices = ReadIndices(model, primitive.indices, file);
    else
    {
        // Without an index accessor the vertices form triangles in their stored order, so the
        // indices are simply 0, 1, 2 and so on. Users of ModelData can then treat every model as
        // indexed.
        data.indices.resize(count);
        for (size_t i = 0; i < count; ++i)
            data.indices[i] = static_cast<uint32_t>(i);
    }
    // Covers both ways of getting indices: 7 indices would leave one over after two triangles, and
    // 0 would draw nothing.
    if (data.indices.size() % 3 != 0 || data.indices.empty())
        Fail(file, "has no whole triangles");
    // With 4 vertices the highest valid index is 3. Checking once here means that drawing need not
    // guard against reads past the vertex data.
    for (const uint32_t index : data.indices)
        if (index >= count)
            Fail(file, "has an index past its vertices");
    return data;
}

} // namespace velmora::render
