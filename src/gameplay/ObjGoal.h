/*
 * A sliceable course object whose start step does nothing.
 */
#pragma once

#include "gameplay/ObjBase002.h"

namespace td {

class ObjGoal : public ObjBase002 {
public:
    static void Reflect(TypeBuilder<ObjGoal>& t);
    void OnStart() override {}
};

} // namespace td
