/*
 * Erases a callable's type behind m_ops, a pointer to a static table of functions that know the
 * real type. The converting constructor picks the inline or the heap table once, and calling,
 * copying, moving and destroying then go through it. m_ops also tells whether anything is held:
 * the bytes in m_storage have a meaning only while it is set, so it is set after the storage is
 * filled and cleared once the storage has been emptied.
 */
#pragma once
// A copyable callable like std::function, holding callables of up to INLINE_BYTES in itself: a
// lambda that captures a Ref or two and a few numbers is stored, copied and called without the
// heap. Larger callables are kept on the heap, as std::function would.

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace td {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
public:
    static constexpr std::size_t INLINE_BYTES = 48;

    Callback() noexcept = default;
    Callback(std::nullptr_t) noexcept {}
    // Callback itself is ruled out so that copying a non-const Callback picks the copy constructor
    // instead of wrapping one callback in another.
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, Callback> && std::is_invocable_r_v<R, D&, Args...>>>
    Callback(F&& f)
    {
        // A null function or member pointer, or an empty std::function, leaves the callback empty,
        // so it tests false and a call throws std::bad_function_call here.
        if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D> || IsFunction<D>::value)
            if (!f) return;
        if constexpr (FitsInline<D>()) {
            ::new (static_cast<void*>(m_storage)) D(std::forward<F>(f));
            m_ops = &InlineOps<D>;
        } else {
            *reinterpret_cast<D**>(m_storage) = new D(std::forward<F>(f));
            m_ops = &HeapOps<D>;
        }
    }
    Callback(const Callback& o)
    {
        if (o.m_ops) o.m_ops->copy(m_storage, o.m_storage);
        m_ops = o.m_ops;
    }
    Callback(Callback&& o) noexcept
    {
        if (o.m_ops) o.m_ops->move(m_storage, o.m_storage);
        m_ops = o.m_ops;
        // The move entry has already destroyed the source's callable or handed its pointer over,
        // so the source must forget it or it would be destroyed twice.
        o.m_ops = nullptr;
    }
    Callback& operator=(const Callback& o)
    {
        if (this != &o) {
            // Copying may throw; doing it into a temporary first leaves the target's old callable
            // untouched in that case.
            Callback copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Callback& operator=(Callback&& o) noexcept
    {
        if (this != &o) {
            Reset();
            if (o.m_ops) o.m_ops->move(m_storage, o.m_storage);
            m_ops = o.m_ops;
            o.m_ops = nullptr;
        }
        return *this;
    }
    Callback& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }
    ~Callback() { Reset(); }

    explicit operator bool() const noexcept { return m_ops != nullptr; }
    R operator()(Args... args) const
    {
        if (!m_ops) throw std::bad_function_call();
        return m_ops->call(m_storage, std::forward<Args>(args)...);
    }
    // Whether the callable sits in the callback itself (for tests).
    bool IsInline() const noexcept { return m_ops && m_ops->isInline; }

private:
    template <class T>
    struct IsFunction : std::false_type {};
    template <class S>
    struct IsFunction<std::function<S>> : std::true_type {};

    // With 8-byte pointers, a lambda capturing six takes 48 bytes and fits; a seventh makes 56 and
    // goes to the heap. The move must not throw because the table's move entry is noexcept.
    template <class D>
    static constexpr bool FitsInline()
    {
        return sizeof(D) <= INLINE_BYTES && alignof(D) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<D>;
    }

    struct Ops {
        R (*call)(void* storage, Args&&... args);
        void (*copy)(void* dst, const void* src);
        void (*move)(void* dst, void* src) noexcept;
        void (*destroy)(void* storage) noexcept;
        bool isInline;
    };

    template <class D>
    static constexpr Ops InlineOps = {
        [](void* s, Args&&... a) -> R { return std::invoke(*static_cast<D*>(s), std::forward<Args>(a)...); },
        [](void* d, const void* s) { ::new (d) D(*static_cast<const D*>(s)); },
        [](void* d, void* s) noexcept {
            ::new (d) D(std::move(*static_cast<D*>(s)));
            static_cast<D*>(s)->~D();
        },
        [](void* s) noexcept { static_cast<D*>(s)->~D(); },
        true,
    };
    // The storage holds just a D*: a copy makes its own D, while a move passes the pointer on.
    template <class D>
    static constexpr Ops HeapOps = {
        [](void* s, Args&&... a) -> R { return std::invoke(**static_cast<D**>(s), std::forward<Args>(a)...); },
        [](void* d, const void* s) { *static_cast<D**>(d) = new D(**static_cast<D* const*>(s)); },
        [](void* d, void* s) noexcept { *static_cast<D**>(d) = *static_cast<D**>(s); },
        [](void* s) noexcept { delete *static_cast<D**>(s); },
        false,
    };

    void Reset() noexcept
    {
        if (m_ops) m_ops->destroy(m_storage);
        m_ops = nullptr;
    }

    // Mutable, so a const Callback can still call a lambda that changes its own captures.
    alignas(std::max_align_t) mutable unsigned char m_storage[INLINE_BYTES];
    const Ops* m_ops = nullptr;
};

} // namespace td
