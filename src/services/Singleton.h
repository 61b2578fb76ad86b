#pragma once
// Single instance of a plain class, made by default construction on first use.

#include <memory>

namespace td {

template <class T>
class Singleton {
public:
    static T& instance()
    {
        if (!obj) obj = std::make_unique<T>();
        return *obj;
    }
    // The spelling the single-instance components use.
    static T& Instance() { return instance(); }

protected:
    static inline std::unique_ptr<T> obj;
};

} // namespace td
