#pragma once

#include <array>

// How the requests of one phone share its four connections. Each request travels in a lane:
// originals may run for minutes, thumbnails are what the grid waits for, and the rest (pairing,
// pages, SMS, clipboard) are what the user waits for. Interactive requests and thumbnails each
// keep one place that no other lane takes; originals take at most two, since a download cannot
// give its connection back until it ends, and a place held by a third one would leave the grid
// waiting for it. Within a lane, requests leave in the order they were asked for.
//
// A value type shared by the connections' worker (in the transport module) and the tests.
class ConnectionLanes {
public:
    enum class Lane { interactive, thumbnail, original };

    static constexpr int places = 4;
    static constexpr int mostOriginals = 2;
    // Thumbnails and originals together: the interactive lane's place is left.
    static constexpr int mostTransfers = places - 1;

    // Whether one more request of `lane` may start beside those running now.
    [[nodiscard]] constexpr bool mayStart(Lane lane) const {
        int total = 0;
        for (const int count : m_running)
            total += count;
        if (total >= places || running(lane) >= most(lane))
            return false;
        // The places the other lanes keep and do not use now stay free.
        int kept = 0;
        for (const Lane other : {Lane::interactive, Lane::thumbnail, Lane::original})
            if (other != lane && running(other) < reserved(other))
                kept += reserved(other) - running(other);
        return places - total - 1 >= kept;
    }

    constexpr void started(Lane lane) { ++m_running[index(lane)]; }
    [[nodiscard]] constexpr int running(Lane lane) const { return m_running[index(lane)]; }

private:
    static constexpr int index(Lane lane) { return static_cast<int>(lane); }
    static constexpr int reserved(Lane lane) { return lane == Lane::original ? 0 : 1; }
    static constexpr int most(Lane lane) { return lane == Lane::original ? mostOriginals : places; }

    std::array<int, 3> m_running{};
};
