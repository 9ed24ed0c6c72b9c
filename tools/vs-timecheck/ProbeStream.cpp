/*
 * Rebuilds fixed-size probes from a byte stream, keeping an incomplete probe between calls in
 * m_partial and m_have. Each launcher probe gets its echo appended, and the first probe that is
 * not from a launcher ends the call.
 */
#include "ProbeStream.h"

#include <algorithm>

std::optional<timecheck::Probe> ProbeStream::Feed(const std::uint8_t* data, std::size_t size,
                                                  std::vector<std::uint8_t>& echoes)
{
    while (size > 0) {
        const std::size_t take = std::min(size, timecheck::kProbeSize - m_have);
        std::copy_n(data, take, m_partial.begin() + static_cast<std::ptrdiff_t>(m_have));
        m_have += take;
        data += take;
        size -= take;
        if (m_have < timecheck::kProbeSize)
            break;
        // Reset before decoding, so a refused probe leaves nothing pending. Any bytes after it in
        // this call are dropped.
        m_have = 0;
        const timecheck::Probe probe = timecheck::DecodeProbe(m_partial.data());
        if (!timecheck::IsLauncherProbe(probe))
            return probe;
        const timecheck::EchoBytes echo = timecheck::EncodeEcho(probe.clock);
        echoes.insert(echoes.end(), echo.begin(), echo.end());
    }
    return std::nullopt;
}
