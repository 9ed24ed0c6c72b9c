#pragma once
// The time-check probe and its echo: the one definition shared by the launcher's time-check threads and
// the publisher's vs-timecheck server, so that both always agree on the constants and the byte layout.
// No Qt here: the server links nothing of the launcher.

#include <array>
#include <cstddef>
#include <cstdint>

namespace timecheck {

inline constexpr std::uint16_t kDefaultPort = 6070;
inline constexpr std::size_t kProbeSize = 20;
inline constexpr std::size_t kEchoSize = 8;

// The check value is the previous round trip plus r × kMultiplier, r drawn below kRandomBound. The product
// of the two stays below 2^32, so a check value decodes to at most one r and the server can tell a
// launcher's probe from stray bytes: a random check value passes about once in 65,521 tries.
inline constexpr std::uint32_t kMultiplier = 65521;
inline constexpr std::uint32_t kRandomBound = 65536;
static_assert(std::uint64_t{kMultiplier} * kRandomBound <= 0x100000000ull);
// The session key is drawn from 0 to 32767.
inline constexpr std::uint32_t kSessionKeyLimit = 32768;

struct Probe {
    std::uint32_t checkValue = 0;
    std::uint32_t previousRoundTrip = 0; // milliseconds; 0 in the first probe of a connection
    std::uint32_t sessionKey = 0;
    std::int64_t clock = 0; // milliseconds since the launcher started
};

using ProbeBytes = std::array<std::uint8_t, kProbeSize>;
using EchoBytes = std::array<std::uint8_t, kEchoSize>;

constexpr std::uint32_t CheckValue(std::uint32_t previousRoundTrip, std::uint32_t r)
{
    return previousRoundTrip + r * kMultiplier; // wraps at 32 bits by design
}

// True when the probe can come from a launcher: its check value hides an r below the bound, its session
// key is one a launcher draws and its clock reading is not negative.
constexpr bool IsLauncherProbe(const Probe& probe)
{
    const std::uint32_t hidden = probe.checkValue - probe.previousRoundTrip;
    return hidden % kMultiplier == 0 && hidden / kMultiplier < kRandomBound &&
           probe.sessionKey < kSessionKeyLimit && probe.clock >= 0;
}

namespace detail {
template <typename T> constexpr void PutBigEndian(std::uint8_t* out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (sizeof(T) - 1 - i)));
}
template <typename T> constexpr T GetBigEndian(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = (value << 8) | in[i];
    return static_cast<T>(value);
}
} // namespace detail

constexpr ProbeBytes EncodeProbe(const Probe& probe)
{
    ProbeBytes bytes{};
    detail::PutBigEndian(bytes.data(), probe.checkValue);
    detail::PutBigEndian(bytes.data() + 4, probe.previousRoundTrip);
    detail::PutBigEndian(bytes.data() + 8, probe.sessionKey);
    detail::PutBigEndian(bytes.data() + 12, probe.clock);
    return bytes;
}

// in: kProbeSize bytes.
constexpr Probe DecodeProbe(const std::uint8_t* in)
{
    return {detail::GetBigEndian<std::uint32_t>(in), detail::GetBigEndian<std::uint32_t>(in + 4),
            detail::GetBigEndian<std::uint32_t>(in + 8), detail::GetBigEndian<std::int64_t>(in + 12)};
}

constexpr EchoBytes EncodeEcho(std::int64_t clock)
{
    EchoBytes bytes{};
    detail::PutBigEndian(bytes.data(), clock);
    return bytes;
}

// in: kEchoSize bytes.
constexpr std::int64_t DecodeEcho(const std::uint8_t* in)
{
    return detail::GetBigEndian<std::int64_t>(in);
}

} // namespace timecheck
