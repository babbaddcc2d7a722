#pragma once

// std::from_chars under one name. libc++ 14 (the web toolchain's, Emscripten 3.1.6) has it for integers
// only; there floating-point text is read with strtod in the "C" locale, held to what from_chars accepts
// (no leading space or plus sign, no hex prefix) so that both builds read the same words.

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace velmora
{

template <typename T> std::from_chars_result FromChars(const char* first, const char* last, T& value)
{
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
    if constexpr (std::is_floating_point_v<T>)
    {
        const std::string text(first, last);
        const bool refused = text.empty() || text[0] == ' ' || text[0] == '\t' || text[0] == '+' ||
                             text.find_first_of("xX") != std::string::npos;
        char* end = nullptr;
        const long double parsed = refused ? 0.0L : std::strtold(text.c_str(), &end);
        if (refused || end == text.c_str())
            return {first, std::errc::invalid_argument};
        const char* stop = first + (end - text.c_str());
        if (parsed > static_cast<long double>(std::numeric_limits<T>::max()) ||
            parsed < -static_cast<long double>(std::numeric_limits<T>::max()))
            return {stop, std::errc::result_out_of_range};
        value = static_cast<T>(parsed);
        return {stop, std::errc()};
    }
    else
#endif
        return std::from_chars(first, last, value);
}

} // namespace velmora
