#pragma once
#include <cstddef>
#include <cstdint>

namespace mis {

// Overwrites key material with 0xFF bytes through a volatile pointer, so the store is not
// dropped as dead by the optimiser.
inline void secureWipe(void* data, std::size_t size) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0xFF;
}

} // namespace mis
