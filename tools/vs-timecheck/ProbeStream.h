#pragma once
// One connection's bytes gathered into probes, whatever packets they arrive in: the piece of the
// time-check server that reads outside input, kept apart from the sockets so that it can be tested and
// fuzzed on its own.

#include "launcher/net/TimeCheckProbe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ProbeStream {
public:
    // Takes received bytes and appends the echo of every whole probe to echoes. Stops at the first probe
    // that cannot come from a launcher and returns it; the connection is then to be closed.
    std::optional<timecheck::Probe> Feed(const std::uint8_t* data, std::size_t size,
                                         std::vector<std::uint8_t>& echoes);
    // Bytes of a probe not yet complete.
    std::size_t pending() const { return m_have; }

private:
    timecheck::ProbeBytes m_partial{};
    std::size_t m_have = 0;
};
