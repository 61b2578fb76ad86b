#pragma once
// A pillar (plain or dangerous, told apart by tag): cut and thrown by the base class.

#include "gameplay/ObjBase002.h"

namespace td {

class ObjPillar : public ObjBase002 {
public:
    static void Reflect(TypeBuilder<ObjPillar>& t);
    void OnStart() override {}
};

} // namespace td
