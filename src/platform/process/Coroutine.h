#pragma once

// The coroutine library under one name. Desktop compilers ship <coroutine>; the web toolchain's libc++
// (Emscripten 3.1.6, clang 14) has only <experimental/coroutine>, which clang 14 accepts for C++20
// coroutines. Process code names velmora::coro::coroutine_handle and friends and never the header.

#if __has_include(<coroutine>)
#include <coroutine>
namespace velmora::coro
{
using std::coroutine_handle;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
} // namespace velmora::coro
#else
#include <experimental/coroutine>
namespace velmora::coro
{
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace velmora::coro
#endif
