#pragma once

#include "platform/trophies/TrophyService.h"

#include <vector>

namespace velmora
{

// For builds or players without a trophy service: never signed in, every unlock answers false.
class NullTrophyService : public TrophyService
{
public:
    bool IsSignedIn() const override { return false; }
    void Unlock(int trophyId, std::function<void(bool success)> done) override;
    void Poll() override;

private:
    std::vector<std::function<void(bool)>> refused;
};

} // namespace velmora
