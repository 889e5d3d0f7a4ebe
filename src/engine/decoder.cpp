#include "decoder.h"

#include <array>
#include <cstdint>

namespace {

// Value of each byte in the alphabet, -1 for bytes outside it.
const std::array<std::int8_t, 256>& alphabetValues()
{
    static const std::array<std::int8_t, 256> values = [] {
        static const std::string base64_chars =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<std::int8_t, 256> table;
        table.fill(-1);
        for (std::size_t i = 0; i < base64_chars.size(); ++i)
            table[static_cast<unsigned char>(base64_chars[i])] = static_cast<std::int8_t>(i);
        return table;
    }();
    return values;
}

} // namespace

std::string base64_decode(const std::string& encoded)
{
    const auto& values = alphabetValues();
    std::string decoded;
    decoded.reserve(encoded.size() / 4 * 3 + 3);
    std::uint32_t accumulator = 0;
    int bits = -8;
    for (const char c : encoded) {
        if (c == '=')
            break;
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        accumulator = accumulator * 64 + static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 0) {
            decoded.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return decoded;
}
