#include "platform/input/TouchTracker.h"

namespace td {

void TouchTracker::Push(const PointerEvent& e)
{
    // Motion is the bulk of the stream; only its latest position per pointer matters.
    if (e.type == PointerEventType::Move && !m_queue.empty()) {
        PointerEvent& last = m_queue.back();
        if (last.type == PointerEventType::Move && last.mouse == e.mouse && last.finger == e.finger) {
            last.position = e.position;
            return;
        }
    }
    m_queue.push_back(e);
}

Touch TouchTracker::Next()
{
    bool began = false;
    Vec2 start = m_position;
    while (!m_queue.empty()) {
        const PointerEvent e = m_queue.front();
        switch (e.type) {
        case PointerEventType::Down:
            if (!m_held) {
                m_held = true;
                began = true;
                m_mouse = e.mouse;
                m_finger = e.finger;
                m_position = e.position;
            }
            break;
        case PointerEventType::Move:
            if (m_held && SameSource(e)) m_position = e.position;
            break;
        case PointerEventType::Up:
        case PointerEventType::Cancel:
            // A cancel ends whatever is held; an up only the pointer that began the touch.
            if (m_held && (e.type == PointerEventType::Cancel || SameSource(e))) {
                // Released in the frame it went down: show Began now and Ended next frame.
                if (began) return {m_position, TouchPhase::Began};
                m_queue.pop_front();
                if (e.type == PointerEventType::Up) m_position = e.position;
                m_held = false;
                return {m_position, e.type == PointerEventType::Up ? TouchPhase::Ended : TouchPhase::Canceled};
            }
            break;
        }
        m_queue.pop_front();
    }
    if (began) return {m_position, TouchPhase::Began};
    if (!m_held) return {};
    bool moved = m_position.x != start.x || m_position.y != start.y;
    return {m_position, moved ? TouchPhase::Moved : TouchPhase::Stationary};
}

void TouchTracker::Reset()
{
    m_queue.clear();
    m_held = false;
}

} // namespace td
