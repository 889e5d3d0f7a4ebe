#pragma once

#include <string>

// Decodes a subscription body: standard base64, lenient. Bytes outside the
// alphabet (line breaks, '-', '_', anything else) are skipped, decoding stops
// at the first '=', and an incomplete last group is dropped. Never fails.
std::string base64_decode(const std::string& encoded);
