#include "platform/render/Picture.h"

#include <stb/stb_image.h>

namespace velmora
{

std::shared_ptr<PictureRequest> PictureRequest::Start(const std::filesystem::path& assetRoot, const std::string& path)
{
    auto request = std::make_shared<PictureRequest>();
    const std::filesystem::path file = assetRoot / (path + ".png");
    if (!std::filesystem::is_regular_file(file))
    {
        request->outcome = Outcome::Missing;
        request->done = true;
        return request;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    if (!data)
    {
        request->outcome = Outcome::NotPicture;
        request->done = true;
        return request;
    }
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->pixels.assign(data, data + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(data);
    request->picture = std::move(picture);
    request->outcome = Outcome::Loaded;
    request->done = true;
    return request;
}

} // namespace velmora
