#pragma once

namespace velmora
{

// The kind of platform the game runs on; some buttons are left out on phones or on the web.
enum class PlatformKind
{
    Desktop,
    Phone,
    Web,
};

class Platform
{
public:
    static PlatformKind Current() { return current; }
    // Tests and tools run the phone's or the web's behaviour on the desktop.
    static void Set(PlatformKind kind) { current = kind; }

private:
#if defined(__ANDROID__) || defined(__APPLE__) && defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE
    static inline PlatformKind current = PlatformKind::Phone;
#elif defined(__EMSCRIPTEN__)
    static inline PlatformKind current = PlatformKind::Web;
#else
    static inline PlatformKind current = PlatformKind::Desktop;
#endif
};

} // namespace velmora
