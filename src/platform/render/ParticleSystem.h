#pragma once
// CPU particles, simulated on the frame update whether or not anything draws them, so headless
// runs see the same systems start, stop and die out. The renderer draws Particles() as
// camera-facing quads.
//
// Emission: a steady rate per second plus bursts at set times of each cycle of `m_duration`
// seconds. A looping system starts a new cycle when one ends; a one-shot system stops emitting at
// the end of its cycle. Stopping emission leaves the emitted particles to live out their lifetime.

#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/ObjectPool.h"
#include "platform/core/RunTimeMemory.h"
#include "platform/resources/Reflect.h"

namespace td {

struct ParticleBurst {
    static void Reflect(StructBuilder<ParticleBurst>& s)
    {
        s.Field("m_time", &ParticleBurst::m_time);
        s.Field("m_count", &ParticleBurst::m_count);
    }
    float m_time = 0.0f;  // seconds into the cycle
    int m_count = 10;
};

struct Particle {
    Vec3 position;  // world space
    Vec3 velocity;
    float age = 0.0f;
    float lifetime = 1.0f;
    float size = 1.0f;
    Rgba color;
};

// From the object pool: effects are made and removed all through a stage, and a list a removed
// system gave back is the next one's.
using ParticleList = std::vector<Particle, pool::PoolAllocator<Particle>>;

enum class ParticleStopBehavior { StopEmitting = 0, StopEmittingAndClear = 1 };

class ParticleSystem : public Component {
public:
    static void Reflect(TypeBuilder<ParticleSystem>& t);

    float m_duration = 5.0f;
    bool m_looping = true;
    bool m_playOnAwake = true;
    float m_startLifetime = 1.0f;
    float m_startSpeed = 5.0f;
    float m_startSize = 1.0f;
    // Colour over life: start colour at birth, end colour at death, linear between.
    Rgba m_startColor = Rgba::White();
    Rgba m_endColor = Rgba::White();
    // Multiplies the project's gravity.
    float m_gravityModifier = 0.0f;
    float m_emissionRate = 10.0f;  // particles per second
    // From the object pool: a copy of an effect copies its bursts without the heap.
    pool::List<ParticleBurst> m_bursts;
    int m_maxParticles = 1000;
    // Particles leave along the object's forward axis, spread over a cone of this half angle.
    float m_coneAngle = 25.0f;
    int m_randomSeed = 0;

    // Starts emitting from the beginning of a cycle (this system and, by default, its children).
    void Play(bool withChildren = true);
    // Stops emitting; by default the emitted particles live on.
    void Stop(bool withChildren = true, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void Clear(bool withChildren = true);

    bool IsPlaying() const { return m_playing; }
    bool IsEmitting() const { return m_playing; }
    // Emitting, or particles still alive (this system and, by default, its children).
    bool IsAlive(bool withChildren = true) const;
    int ParticleCount() const { return static_cast<int>(m_particles.size()); }
    const ParticleList& Particles() const { return m_particles; }
    // Seconds into the current cycle.
    float Time() const { return m_time; }

    // Advances by dt seconds: ages and moves particles, then emits. The frame update calls it.
    void Simulate(float dt);

    void OnCreate() override;
    // The particle list it fills once emitting.
    void NoteRunTimeMemory(RunTimeMemory& memory) const override;
    // Room the particle list takes at its first emission: for the most there can be.
    size_t ListRoom() const;
    void OnUpdate() override;

private:
    void PlaySelf();
    void StopSelf(ParticleStopBehavior behavior);
    void Emit(int count);
    float Random01();

    // A permuted congruential generator: an effect's own seeded sequence in sixteen bytes.
    struct Random {
        uint64_t state = 0;
        uint64_t inc = 1;
        void Seed(uint32_t seed);
        uint32_t Next();
    };

    ParticleList m_particles;
    bool m_playing = false;
    float m_time = 0.0f;
    float m_emitDebt = 0.0f;  // fractional particles owed by the steady rate
    Random m_rng;
};

} // namespace td
