#pragma once

#include <sodium.h>

#include <string>
#include <vector>

namespace veltra::host::desktop {

// `bytes` bytes from the system's cryptographic random source, as lower-case hex.
inline std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

}  // namespace veltra::host::desktop
