#include "platform/trophies/NullTrophyService.h"

#include <utility>

namespace velmora
{

void NullTrophyService::Unlock(int, std::function<void(bool success)> done)
{
    if (done)
        refused.push_back(std::move(done));
}

void NullTrophyService::Poll()
{
    // Swapped out first: a callback may ask for another unlock, which then answers on the next Poll().
    auto answers = std::exchange(refused, {});
    for (auto& done : answers)
        done(false);
}

} // namespace velmora
