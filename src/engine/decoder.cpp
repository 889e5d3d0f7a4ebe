/*
 * Decodes base64 through a lookup table and a bit accumulator that outlives each call, so a group
 * of four characters may be split between pieces.
 */
#include "decoder.h"

#include <array>

namespace {

// Value of each byte in the alphabet, -1 for bytes outside it.
const std::array<std::int8_t, 256>& alphabetValues()
{
    // Built once, on first use; initialising a local static is thread-safe.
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
    std::string decoded;
    Base64Decoder().decode(encoded.data(), encoded.size(), decoded);
    return decoded;
}

void Base64Decoder::decode(const char* data, std::size_t size, std::string& decoded)
{
    if (m_finished)
        return;
    const auto& values = alphabetValues();
    decoded.reserve(decoded.size() + size / 4 * 3 + 3);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '=') {
            m_finished = true;
            return;
        }
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        // Old bits fall off the top of the unsigned value, which is harmless: only the newest few
        // are still needed.
        m_accumulator = m_accumulator * 64 + static_cast<std::uint32_t>(value);
        m_bits += 6;
        // The count is the number of bits below the next whole byte. From -8 it goes to -2, then 4
        // (byte out, -4), 2 (byte out, -6), 0 (byte out, -8): four characters give three bytes and
        // return to the start.
        if (m_bits >= 0) {
            decoded.push_back(static_cast<char>((m_accumulator >> m_bits) & 0xFF));
            m_bits -= 8;
        }
    }
}
