#pragma once
// Component registry and field reflection.
//
// A component class lists its configuration fields once, by their exact names; the template
// loader and the copier both read that table, so no component parses or copies itself:
//
//   class ObjPillar : public ObjBase002 {
//   public:
//       static void Reflect(td::TypeBuilder<ObjPillar>& t);
//       float m_speed = 1.0f;
//   };
//   // ObjPillar.cpp
//   TD_REGISTER_COMPONENT(ObjPillar)
//   void ObjPillar::Reflect(td::TypeBuilder<ObjPillar>& t) { t.Base<ObjBase002>(); t.Field("m_speed", &ObjPillar::m_speed); }
//
// Field types: bool, int, float, double, std::string, enumerations (by name when registered with
// TD_REGISTER_ENUM, else by number), Vec2, Vec3, Quat, Rgba, Ref<SceneObject>, Ref<T> of a
// component class, AssetRef<T> (templates and other assets by resource path), structs with their
// own static Reflect(td::StructBuilder<S>&), and std::vector of any of these.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/TypeName.h"

namespace td {

class Resource;
// Returns null and fills `error` when the load throws a standard exception. It is declared here so
// that the asset traits need only this one function, not the whole resource class.
std::shared_ptr<Resource> LoadResourceForField(const std::string& path, std::string& error);

// A reference to a loaded resource by its path ("Scene/MainGame/Stage/Stage_1").
template <class T>
struct AssetRef {
    // Written before the load is tried, so it still names the wanted resource when `asset` is
    // null.
    std::string path;
    // Shared ownership: while this is set, the cache's copy is not the last one and UnloadUnused()
    // keeps the resource.
    std::shared_ptr<T> asset;

    T* Get() const { return asset.get(); }
    T* operator->() const { return asset.get(); }
    explicit operator bool() const { return asset != nullptr; }
};

enum class FieldKind { Bool, Int, Float, Double, String, Enum, Vec2, Vec3, Quat, Rgba, ObjectRef, ComponentRef, Asset, Struct, Array };

struct EnumInfo {
    std::string typeName;
    std::vector<std::pair<std::string, int>> values;
};

struct FieldInfo {
    std::string name;
    FieldKind kind = FieldKind::Int;
    std::string typeName;  // for messages: "float", "Vec3", "ref to ObjBoardPart", ...
    // For a component the argument must have been converted from Component* itself. The callback
    // casts back to exactly that type, and a derived pointer may hold a different address.
    std::function<void*(void*)> address;  // owner → field; owner is the Component* or the struct
    // Both pointers must lead to the member's own type; nothing checks this at run time.
    std::function<void(void* dst, const void* src)> assign;

    // Enumerations
    std::type_index enumType = std::type_index(typeid(void));
    std::function<void(void*, int)> setInt;
    std::function<int(const void*)> getInt;
    // Object and component refs
    std::function<LiveObject*(const void*)> getRef;
    std::function<bool(void*, LiveObject*)> setRef;  // false when the target has the wrong class
    std::function<Component*(const SceneObject&)> findOn;
    // Assets
    std::function<bool(void*, const std::string&, std::string&)> loadAsset;
    // Templates: how many copies of the named one (each one, for an array) its owner may have
    // alive at once; a stage build sets their memory aside.
    std::size_t copiesAtOnce = 1;
    // Structs
    std::function<const std::vector<FieldInfo>&()> structFields;
    // Arrays
    std::shared_ptr<FieldInfo> element;
    std::function<size_t(const void*)> arraySize;
    std::function<void(void*, size_t)> arrayResize;
    std::function<void*(void*, size_t)> arrayAt;
    // Lists whose storage comes from the object pool (pool::List): the bytes a copy's list takes.
    std::function<size_t(const void*)> poolBytes;

    bool HoldsRefs() const;
};

class EnumRegistry {
public:
    static EnumRegistry& Get();
    // A second registration of the same enumeration replaces the first.
    void Register(std::type_index t, EnumInfo info) { m_enums[t] = std::move(info); }
    const EnumInfo* Find(std::type_index t) const
    {
        auto it = m_enums.find(t);
        return it == m_enums.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::type_index, EnumInfo> m_enums;
};

// Left without a body here so that DescribeField can name it; the definitions follow below.
template <class M>
struct FieldTraits;

template <class M>
void DescribeField(FieldInfo& f)
{
    // Uses the member's own copy assignment: a vector copies its elements, while an AssetRef
    // shares the loaded resource.
    f.assign = [](void* d, const void* s) { *static_cast<M*>(d) = *static_cast<const M*>(s); };
    FieldTraits<M>::Describe(f);
}

#define TD_PLAIN_FIELD(T, K, N) \
    template <>                   \
    struct FieldTraits<T> {       \
        static void Describe(FieldInfo& f) { f.kind = FieldKind::K; f.typeName = N; } \
    };
// Plain kinds get no setter. The loader casts the address to the type it expects for the kind, so
// the type and kind on each of these lines must stay paired.
TD_PLAIN_FIELD(bool, Bool, "bool")
TD_PLAIN_FIELD(int, Int, "integer")
TD_PLAIN_FIELD(float, Float, "number")
TD_PLAIN_FIELD(double, Double, "number")
TD_PLAIN_FIELD(std::string, String, "string")
TD_PLAIN_FIELD(Vec2, Vec2, "Vec2")
TD_PLAIN_FIELD(Vec3, Vec3, "Vec3")
TD_PLAIN_FIELD(Quat, Quat, "rotation")
TD_PLAIN_FIELD(Rgba, Rgba, "colour")
#undef TD_PLAIN_FIELD

template <class S>
class StructBuilder;

template <class S>
const std::vector<FieldInfo>& StructFieldsOf()
{
    // Built on first use and then shared, which gives the FieldInfo addresses a fixed place for
    // the rest of the run.
    static const std::vector<FieldInfo> fields = [] {
        StructBuilder<S> b;
        S::Reflect(b);
        return b.Fields();
    }();
    return fields;
}

// Takes whatever has no specialization of its own. A type such as unsigned lands in the struct
// branch and fails to compile at S::Reflect.
template <class M>
struct FieldTraits {
    static void Describe(FieldInfo& f)
    {
        if constexpr (std::is_enum_v<M>) {
            f.kind = FieldKind::Enum;
            f.typeName = TypeName<M>();
            f.enumType = std::type_index(typeid(M));
            // The number is cast unchecked; ReadEnum in the loader compares it with the registered
            // values beforehand.
            f.setInt = [](void* p, int v) { *static_cast<M*>(p) = static_cast<M>(v); };
            f.getInt = [](const void* p) { return static_cast<int>(*static_cast<const M*>(p)); };
        } else {
            f.kind = FieldKind::Struct;
            f.typeName = TypeName<M>();
            // std::cref matters: a plain return would make the lambda yield a copy, and the
            // caller's reference would dangle. Fetching the list only when asked also lets a
            // struct hold a vector of itself without re-entering its own static initialiser.
            f.structFields = [] { return std::cref(StructFieldsOf<M>()); };
        }
    }
};

template <>
struct FieldTraits<Ref<SceneObject>> {
    static void Describe(FieldInfo& f)
    {
        f.kind = FieldKind::ObjectRef;
        f.typeName = "object reference";
        f.getRef = [](const void* p) -> LiveObject* { return static_cast<const Ref<SceneObject>*>(p)->Get(); };
        f.setRef = [](void* p, LiveObject* t) {
            auto* o = dynamic_cast<SceneObject*>(t);
            // dynamic_cast gives null both for a null target and for a wrong class, so `t` is
            // tested too: only the wrong class is refused.
            if (t && !o) return false;
            *static_cast<Ref<SceneObject>*>(p) = Ref<SceneObject>(o);
            return true;
        };
    }
};

template <class T>
struct FieldTraits<Ref<T>> {
    static_assert(std::is_base_of_v<Component, T>, "Ref fields point at scene objects or components");
    static void Describe(FieldInfo& f)
    {
        f.kind = FieldKind::ComponentRef;
        // The loader cuts these first 13 characters off to get the bare class name for a message,
        // so change both together.
        f.typeName = "reference to " + TypeName<T>();
        f.getRef = [](const void* p) -> LiveObject* { return static_cast<const Ref<T>*>(p)->Get(); };
        f.setRef = [](void* p, LiveObject* t) {
            auto* c = dynamic_cast<T*>(t);
            if (t && !c) return false;
            *static_cast<Ref<T>*>(p) = Ref<T>(c);
            return true;
        };
        f.findOn = [](const SceneObject& o) -> Component* { return o.GetComponent<T>(); };
    }
};

template <class T>
struct FieldTraits<AssetRef<T>> {
    static void Describe(FieldInfo& f)
    {
        f.kind = FieldKind::Asset;
        f.typeName = TypeName<T>() + " path";
        f.loadAsset = [](void* p, const std::string& path, std::string& error) {
            auto* ref = static_cast<AssetRef<T>*>(p);
            // The path is stored and the old asset dropped before loading. A failure therefore
            // leaves the new path with a null asset, and an empty path counts as success with
            // nothing loaded.
            ref->path = path;
            ref->asset.reset();
            if (path.empty()) return true;
            auto res = LoadResourceForField(path, error);
            if (!res) return false;
            ref->asset = std::dynamic_pointer_cast<T>(res);
            if (!ref->asset) {
                error = "resource '" + path + "' is not a " + TypeName<T>();
                return false;
            }
            return true;
        };
    }
};

template <class E, class A>
struct FieldTraits<std::vector<E, A>> {
    static void Describe(FieldInfo& f)
    {
        f.kind = FieldKind::Array;
        f.element = std::make_shared<FieldInfo>();
        DescribeField<E>(*f.element);
        f.typeName = "array of " + f.element->typeName;
        f.arraySize = [](const void* p) { return static_cast<const std::vector<E, A>*>(p)->size(); };
        f.arrayResize = [](void* p, size_t n) { static_cast<std::vector<E, A>*>(p)->resize(n); };
        f.arrayAt = [](void* p, size_t i) -> void* { return &(*static_cast<std::vector<E, A>*>(p))[i]; };
        if constexpr (std::is_same_v<A, pool::PoolAllocator<E>>)
            f.poolBytes = [](const void* p) { return static_cast<const std::vector<E, A>*>(p)->size() * sizeof(E); };
    }
};

struct ComponentType {
    std::string name;
    std::type_index type = std::type_index(typeid(void));
    std::function<std::unique_ptr<Component>()> create;  // null for abstract classes
    std::size_t size = 0;  // bytes of one object of the class (what the pool hands it); 0 when abstract
    std::vector<FieldInfo> ownFields;
    std::optional<std::type_index> base;

    // Base class fields first, then this class's.
    const std::vector<FieldInfo>& Fields() const;
    const FieldInfo* FindField(const std::string& fieldName) const;

private:
    mutable std::vector<FieldInfo> m_all;
    mutable bool m_resolved = false;
};

class ComponentRegistry {
public:
    static ComponentRegistry& Get();
    ComponentType& Add(const std::string& name, std::type_index type);
    const ComponentType* Find(const std::string& name) const;
    const ComponentType* Find(std::type_index type) const;
    std::vector<std::string> Names() const;

private:
    // Each entry is its own heap object, so its address survives growth of the map and the plain
    // pointers below can refer to it.
    std::unordered_map<std::string, std::unique_ptr<ComponentType>> m_byName;
    std::unordered_map<std::type_index, ComponentType*> m_byType;
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& t) : m_type(t) {}

    template <class B>
    TypeBuilder& Base()
    {
        static_assert(std::is_base_of_v<B, T>);
        m_type.base = std::type_index(typeid(B));
        return *this;
    }
    template <class M, class C>
    TypeBuilder& Field(const char* name, M C::*member)
    {
        static_assert(std::is_base_of_v<C, T> && std::is_base_of_v<Component, C>);
        FieldInfo f;
        f.name = name;
        DescribeField<M>(f);
        f.address = [member](void* owner) -> void* {
            return &(static_cast<C*>(static_cast<Component*>(owner))->*member);
        };
        m_type.ownFields.push_back(std::move(f));
        return *this;
    }
    // For the field just described (templates): copies of its template alive at once.
    TypeBuilder& CopiesAtOnce(std::size_t n)
    {
        if (!m_type.ownFields.empty()) m_type.ownFields.back().copiesAtOnce = n;
        return *this;
    }

private:
    ComponentType& m_type;
};

template <class S>
class StructBuilder {
public:
    template <class M>
    StructBuilder& Field(const char* name, M S::*member)
    {
        FieldInfo f;
        f.name = name;
        DescribeField<M>(f);
        f.address = [member](void* owner) -> void* { return &(static_cast<S*>(owner)->*member); };
        m_fields.push_back(std::move(f));
        return *this;
    }
    const std::vector<FieldInfo>& Fields() const { return m_fields; }

private:
    std::vector<FieldInfo> m_fields;
};

template <class T>
struct ComponentRegistration {
    ComponentRegistration()
    {
        ComponentType& t = ComponentRegistry::Get().Add(TypeName<T>(), std::type_index(typeid(T)));
        Component::ClassSlotOf(typeid(T));
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            t.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        if constexpr (!std::is_abstract_v<T>) t.size = sizeof(T);
        if constexpr (requires(TypeBuilder<T>& b) { T::Reflect(b); }) {
            TypeBuilder<T> b(t);
            T::Reflect(b);
        }
    }
};

template <class E>
struct EnumRegistration {
    EnumRegistration(std::initializer_list<std::pair<std::string, int>> values)
    {
        // The values are copied because the initializer list's storage ends with the constructor
        // call.
        EnumRegistry::Get().Register(std::type_index(typeid(E)), EnumInfo{TypeName<E>(), {values.begin(), values.end()}});
    }
};

// The extra step is needed because ## does not expand its operands: pasted directly, __LINE__
// would stay a word and two registrations in one file would clash.
#define TD_CONCAT_INNER(a, b) a##b
#define TD_CONCAT(a, b) TD_CONCAT_INNER(a, b)
#define TD_REGISTER_COMPONENT(T) \
    static const ::td::ComponentRegistration<T> TD_CONCAT(td_component_registration_, __LINE__);
// The variable part lets braced pairs with commas through: (E, {"A", 0}, {"B", 1}) arrives as one
// list of two values.
#define TD_REGISTER_ENUM(E, ...) \
    static const ::td::EnumRegistration<E> TD_CONCAT(td_enum_registration_, __LINE__)({__VA_ARGS__});

} // namespace td
