#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Hands values from one producer thread to one consumer thread, where only the latest counts (a
// triple buffer). Neither side ever waits, allocates or copies more than one value.
template<typename T> class LatestValue
{
public:
    // Producer: fill this, then publish() it.
    T &next() { return m_slots[m_back]; }
    void publish()
    {
        m_back = m_shared.exchange(static_cast<std::uint8_t>(m_back | kFresh),
                                   std::memory_order_acq_rel) &
                 kIndex;
    }

    // Consumer: takes the latest published value, if one came since the last take.
    bool take()
    {
        if ((m_shared.load(std::memory_order_acquire) & kFresh) == 0)
            return false;
        m_front = m_shared.exchange(m_front, std::memory_order_acq_rel) & kIndex;
        return true;
    }
    // Consumer: the value taken last.
    const T &current() const { return m_slots[m_front]; }

private:
    static constexpr std::uint8_t kIndex = 0x3;
    static constexpr std::uint8_t kFresh = 0x4;

    std::array<T, 3> m_slots{};
    std::atomic<std::uint8_t> m_shared{1};
    std::uint8_t m_back = 0;  // producer's
    std::uint8_t m_front = 2; // consumer's
};
