// IDENTIFY DEVICE word 128, the security status word, bit by bit: what the drives of both
// bridges report and what the SAT driver reads back.
//
//   bit   field
//   ----  ------------------------------------------------------------------
//   0     security feature set supported
//   1     security enabled (a user password is set)
//   2     locked
//   3     frozen
//   4     security count expired (the unlock attempts are used up)
//   5     enhanced security erase supported
//   8     security level maximum (clear: high)
//   others  not used here
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::security_word {

inline constexpr std::size_t kIndex = 128;

inline constexpr std::uint16_t kSupported = 1u << 0;
inline constexpr std::uint16_t kEnabled = 1u << 1;
inline constexpr std::uint16_t kLocked = 1u << 2;
inline constexpr std::uint16_t kFrozen = 1u << 3;
inline constexpr std::uint16_t kCountExpired = 1u << 4;
inline constexpr std::uint16_t kEnhancedEraseSupported = 1u << 5;
inline constexpr std::uint16_t kLevelMaximum = 1u << 8;

}  // namespace plat::security_word
