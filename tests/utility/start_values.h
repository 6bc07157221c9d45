// Copies of globals' bytes, taken when a start_values is made and put back by
// restore(): how a test gives the utility's globals the values a fresh
// program has, in a process where they outlive one run.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

class start_values {
public:
    template <class... Globals>
    explicit start_values(Globals&... globals)
    {
        (keep(globals), ...);
    }

    void restore() const
    {
        for (const kept& k : kept_)
            std::memcpy(k.address, k.bytes.data(), k.bytes.size());
    }

private:
    struct kept {
        void* address;
        std::vector<unsigned char> bytes;
    };

    template <class T>
    void keep(T& global)
    {
        static_assert(std::is_trivially_copyable_v<std::remove_cv_t<T>>, "a global kept as plain bytes");
        void* address = const_cast<void*>(static_cast<const volatile void*>(&global));
        const auto* first = static_cast<const unsigned char*>(address);
        kept_.push_back({address, std::vector<unsigned char>(first, first + sizeof(T))});
    }

    std::vector<kept> kept_;
};
