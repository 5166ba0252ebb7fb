// The SHA-256 digest and its HMAC, with which a running host proves that it holds the session
// secret without showing it (handoff.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace folvan {

// The SHA-256 digest of a text (FIPS 180-4).
std::array<std::uint8_t, 32> sha256(std::string_view data);
// HMAC-SHA256 of `message` under `key` (RFC 2104), as 64 lower-case hexadecimal digits.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace folvan
