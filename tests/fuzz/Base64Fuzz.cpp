// Base64Decode takes stored values from MIS.ini and the users table: any text must either be
// refused for its length or decode to the length its padding announces, and never crash.
#include "shared/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string bytes;
    try {
        bytes = mis::Base64Decode(input);
    } catch (const mis::Base64Error&) {
        if (size % 4 == 0)
            std::abort(); // only the length may be refused
        bytes.clear();
    }
    if (size % 4 == 0 && size > 0) {
        const std::size_t groups = size / 4;
        if (bytes.size() < 3 * (groups - 1) + 1 || bytes.size() > 3 * groups)
            std::abort();
        if (mis::Base64Encode(bytes).size() != size)
            std::abort();
    }

    // Whatever the bytes, encoding then decoding gives them back.
    if (mis::Base64Decode(mis::Base64Encode(input)) != input)
        std::abort();
    return 0;
}
