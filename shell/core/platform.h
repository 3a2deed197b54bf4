// Which desktop a portable rule is written for: folder layouts and the meaning of "Command"
// differ between them; the build picks its own.
#pragma once

namespace shell {

enum class Platform { Linux, MacOS };

#if defined(__APPLE__)
inline constexpr Platform kThisPlatform = Platform::MacOS;
#else
inline constexpr Platform kThisPlatform = Platform::Linux;
#endif

}  // namespace shell
