#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::ads
{

// A plain ad request: no keywords, extras or mediation settings.
struct AdRequest
{
};

// One interstitial advertisement for an ad unit. Destroying the object releases it.
class Interstitial
{
public:
    virtual ~Interstitial() = default;
    // Starts loading in the background; the outcome is only ever seen through IsLoaded.
    virtual void LoadAd(const AdRequest& request) = 0;
    // True from the end of a successful load until the advertisement is shown.
    virtual bool IsLoaded() const = 0;
    // Covers the screen with the advertisement and returns at once.
    virtual void Show() = 0;
};

// The advertising SDK as the game uses it.
class AdService
{
public:
    virtual ~AdService() = default;
    // Starts the SDK in the background; nothing waits for the callback.
    virtual void Initialize(std::function<void()> onInitialized) = 0;
    virtual std::unique_ptr<Interstitial> CreateInterstitial(const std::string& adUnitId) = 0;

    // The service of this platform; a NullAdService until the program sets another.
    static AdService& Current();
    static void SetCurrent(AdService* service);
};

// For platforms without advertising: interstitials never load, so nothing is ever shown.
class NullAdService final : public AdService
{
public:
    void Initialize(std::function<void()> onInitialized) override;
    std::unique_ptr<Interstitial> CreateInterstitial(const std::string& adUnitId) override;
};

// A service whose interstitials load a set time after their load starts, or never; it records every
// request and every advertisement shown. For tests and for headless runs that exercise the ad path.
class ScriptedAdService final : public AdService
{
public:
    // loadSeconds < 0: interstitials never finish loading.
    explicit ScriptedAdService(double loadSeconds) : loadTime(loadSeconds) {}

    void Initialize(std::function<void()> onInitialized) override;
    std::unique_ptr<Interstitial> CreateInterstitial(const std::string& adUnitId) override;

    struct Record
    {
        std::string adUnitId;
        double time;
    };
    bool IsInitialized() const { return initialized; }
    const std::vector<Record>& GetCreated() const { return created; }
    const std::vector<Record>& GetLoadsStarted() const { return loadsStarted; }
    const std::vector<Record>& GetShown() const { return shown; }
    int GetLiveInterstitials() const { return live; }

private:
    class ScriptedInterstitial;
    double loadTime;
    bool initialized = false;
    int live = 0;
    std::vector<Record> created;
    std::vector<Record> loadsStarted;
    std::vector<Record> shown;
};

} // namespace velmora::ads
