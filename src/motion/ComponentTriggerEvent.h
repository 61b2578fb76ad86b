#pragma once
// Trigger contacts of one collider, grouped by the other object's tag and handed to subscribers
// once per frame: first what began, then what continued, then what ended. Physics reports contacts
// one at a time during its steps; game logic wants the whole set of a frame at once.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/physics/Collider.h"
#include "platform/resources/Reflect.h"

namespace td {

class ComponentTriggerEvents;

// A small map that keeps its entries in insertion order; lookups are linear, which suits the
// handful of tags or colliders a frame brings. Cleared every frame, it keeps its entries' storage
// for the next frame's: the values must have clear().
template <class K, class V>
class InsertionMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.begin() + static_cast<std::ptrdiff_t>(m_size); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.begin() + static_cast<std::ptrdiff_t>(m_size); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear()
    {
        for (size_t i = 0; i < m_size; ++i) m_items[i].second.clear();
        m_size = 0;
    }

    iterator find(const K& key)
    {
        for (auto it = begin(); it != end(); ++it)
            if (it->first == key) return it;
        return end();
    }
    const_iterator find(const K& key) const
    {
        for (auto it = begin(); it != end(); ++it)
            if (it->first == key) return it;
        return end();
    }
    size_t count(const K& key) const { return find(key) == end() ? 0 : 1; }
    bool contains(const K& key) const { return find(key) != end(); }
    // The entry for key, appended empty when missing.
    V& operator[](const K& key)
    {
        auto it = find(key);
        if (it != end()) return it->second;
        if (m_size < m_items.size()) {
            // A spare entry from before the last clear, its value already empty.
            m_items[m_size].first = key;
        } else {
            m_items.emplace_back(key, V{});
        }
        return m_items[m_size++].second;
    }

    // Adds spare entries up to `entries` in all, each value made ready by `prepare` (room reserved,
    // say), so the first frames that fill the map take nothing from the heap.
    template <class F>
    void ReserveSpare(size_t entries, F&& prepare)
    {
        m_items.reserve(entries);
        while (m_items.size() < entries) {
            m_items.emplace_back(K{}, V{});
            prepare(m_items.back().second);
        }
    }

private:
    std::vector<value_type> m_items;  // the first m_size are the entries, the rest spare
    size_t m_size = 0;
};

// Colliders gathered in one frame. A collider removed after it was listed reads as null, so a
// subscriber never touches a removed collider through the list.
class ColliderList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Collider*;
        using difference_type = std::ptrdiff_t;
        using pointer = Collider* const*;
        using reference = Collider*;

        const_iterator() = default;
        explicit const_iterator(std::vector<Ref<Collider>>::const_iterator it) : m_it(it) {}
        Collider* operator*() const { return m_it->Get(); }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_it;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_it == o.m_it; }
        bool operator!=(const const_iterator& o) const { return m_it != o.m_it; }

    private:
        std::vector<Ref<Collider>>::const_iterator m_it;
    };
    using iterator = const_iterator;

    const_iterator begin() const { return const_iterator(m_items.begin()); }
    const_iterator end() const { return const_iterator(m_items.end()); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    Collider* front() const { return m_items.front().Get(); }
    Collider* back() const { return m_items.back().Get(); }
    Collider* operator[](size_t i) const { return m_items[i].Get(); }
    void push_back(Collider* c) { m_items.emplace_back(c); }
    void clear() { m_items.clear(); }
    void reserve(size_t n) { m_items.reserve(n); }
    bool Contains(const Collider* c) const
    {
        for (auto& r : m_items)
            if (r.Get() == c) return true;
        return false;
    }

private:
    std::vector<Ref<Collider>> m_items;
};

// Tag of the other object → the colliders of that tag that touched.
using TriggerTagMap = InsertionMap<std::string, ColliderList>;

class ComponentTriggerEvent : public Component {
public:
    using TagMap = TriggerTagMap;
    using Callback = std::function<void(Collider& source, TagMap& contacts)>;

    static void Reflect(TypeBuilder<ComponentTriggerEvent>& t);

    // Makes room for a few tags and colliders now, with the copy of its template, rather than in
    // the frames that first touch something or first switch it on.
    ComponentTriggerEvent();

    std::vector<Callback> onEnter;
    std::vector<Callback> onStay;
    std::vector<Callback> onExit;
    Ref<Collider> myCollider;
    TagMap m_onEnterCollisions;
    TagMap m_onStayCollisions;
    TagMap m_onExitCollisions;
    Ref<ComponentTriggerEvents> m_eventRoot;

    void SetupEventRoot(ComponentTriggerEvents* root);

    void OnCreate() override;
    void OnUpdate() override;
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerStay(Collider& other) override;
    void OnTriggerExit(Collider& other) override;
};

} // namespace td
