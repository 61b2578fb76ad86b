#pragma once
// Short class names ("SceneMainGame", "StateIn") of C++ types: namespaces, enclosing classes and
// template arguments dropped. Scene and state lookups by name rely on these.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace td {

inline std::string ShortTypeName(const std::type_info& info)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> dem(abi::__cxa_demangle(info.name(), nullptr, nullptr, &status),
                                               std::free);
    std::string full = status == 0 && dem ? dem.get() : info.name();
    // Cut template arguments, then keep what follows the last scope separator.
    int depth = 0;
    std::string flat;
    for (char c : full) {
        if (c == '<') ++depth;
        if (depth == 0) flat += c;
        if (c == '>') --depth;
    }
    auto pos = flat.rfind("::");
    return pos == std::string::npos ? flat : flat.substr(pos + 2);
}

template <class T>
const std::string& TypeName()
{
    static const std::string name = ShortTypeName(typeid(T));
    return name;
}

} // namespace td
