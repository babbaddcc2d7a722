#pragma once

// Counts every heap allocation of the program: include in exactly one file of a benchmark program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace velmora::bench
{
inline std::atomic<long long> allocations{0};
}

void* operator new(std::size_t size)
{
    velmora::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* pointer = std::malloc(size ? size : 1))
        return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}
