// Constants of the device protocol that the client and the device share.
// This file and its .cpp are the only protocol code the simulator compiles.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel::protocol {

inline constexpr int kSignatureSize = 16;
inline constexpr int kScrambleTableSize = 65536;

// The 16 bytes that open every request.
extern const std::array<uint8_t, kSignatureSize> PacketSignature;

// Mask of the login block (bytes 24-87) of the Login request.
inline constexpr uint8_t LoginMask = 0x5A;

// The table that masks requests, replies and the update-file header.
const std::array<uint8_t, kScrambleTableSize>& ScrambleTable();

}  // namespace ostrel::protocol
