#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes a subscription body: standard base64, lenient. Bytes outside the
// alphabet (line breaks, '-', '_', anything else) are skipped, decoding stops
// at the first '=', and an incomplete last group is dropped. Never fails.
std::string base64_decode(const std::string& encoded);

// The same decoding a piece at a time, for a body of megabytes: the pieces,
// in order, decode to exactly what the whole text would.
class Base64Decoder
{
public:
    // Appends the bytes the piece decodes to; after an '=' nothing more.
    void decode(const char* data, std::size_t size, std::string& decoded);
    // An '=' was met: whatever follows is ignored.
    bool finished() const { return m_finished; }

private:
    std::uint32_t m_accumulator = 0;
    int m_bits = -8;
    bool m_finished = false;
};
