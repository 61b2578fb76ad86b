/*
 * Simulates particle effects on the CPU. Each Simulate call moves the living particles and removes
 * the expired ones, then advances the cycle clock and lets Emit append new ones to m_particles.
 * Play and Stop switch that clock through m_playing and pass the change to child systems on
 * request, so particles already out finish on their own unless cleared. Directions come from the
 * system's own generator, seeded in OnCreate: equal seeds, settings and time steps give equal
 * sprays.
 */
#include "platform/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"
#include "platform/resources/ProjectSettings.h"

namespace td {

TD_REGISTER_COMPONENT(ParticleSystem)
TD_REGISTER_ENUM(ParticleStopBehavior, {"StopEmitting", 0}, {"StopEmittingAndClear", 1})

void ParticleSystem::Reflect(TypeBuilder<ParticleSystem>& t)
{
    t.Field("m_duration", &ParticleSystem::m_duration);
    t.Field("m_looping", &ParticleSystem::m_looping);
    t.Field("m_playOnAwake", &ParticleSystem::m_playOnAwake);
    t.Field("m_startLifetime", &ParticleSystem::m_startLifetime);
    t.Field("m_startSpeed", &ParticleSystem::m_startSpeed);
    t.Field("m_startSize", &ParticleSystem::m_startSize);
    t.Field("m_startColor", &ParticleSystem::m_startColor);
    t.Field("m_endColor", &ParticleSystem::m_endColor);
    t.Field("m_gravityModifier", &ParticleSystem::m_gravityModifier);
    t.Field("m_emissionRate", &ParticleSystem::m_emissionRate);
    t.Field("m_bursts", &ParticleSystem::m_bursts);
    t.Field("m_maxParticles", &ParticleSystem::m_maxParticles);
    t.Field("m_coneAngle", &ParticleSystem::m_coneAngle);
    t.Field("m_randomSeed", &ParticleSystem::m_randomSeed);
}

void ParticleSystem::Random::Seed(uint32_t seed)
{
    state = 0;
    inc = (0xda3e39cb94b95bdbull << 1u) | 1u;
    Next();
    state += seed;
    Next();
}

uint32_t ParticleSystem::Random::Next()
{
    const uint64_t old = state;
    state = old * 6364136223846793005ull + inc;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    // The mask matters when rot is 0: a shift by 32 would be undefined, and with it the shift is 0
    // and the value comes out unrotated.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// A negative limit counts as 0. The 4096 caps only what is reserved ahead; Emit still fills up to
// m_maxParticles, growing the list.
size_t ParticleSystem::ListRoom() const { return static_cast<size_t>(std::clamp(m_maxParticles, 0, 4096)); }

void ParticleSystem::NoteRunTimeMemory(RunTimeMemory& memory) const
{
    if (ListRoom() > 0) memory.blocks.Add(ListRoom() * sizeof(Particle));
}

void ParticleSystem::OnCreate()
{
    // Its own generator, so that effects never shift the gameplay's random sequence.
    m_rng.Seed(static_cast<uint32_t>(m_randomSeed));
    if (m_playOnAwake) PlaySelf();
}

void ParticleSystem::OnUpdate() { Simulate(Object().GetScene()->Time().deltaTime); }

void ParticleSystem::Play(bool withChildren)
{
    if (!withChildren) {
        PlaySelf();
        return;
    }
    Object().ForEachComponentInChildren<ParticleSystem>(true, [](ParticleSystem& p) {
        p.PlaySelf();
        return true;
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior)
{
    if (!withChildren) {
        StopSelf(behavior);
        return;
    }
    Object().ForEachComponentInChildren<ParticleSystem>(true, [behavior](ParticleSystem& p) {
        p.StopSelf(behavior);
        return true;
    });
}

void ParticleSystem::Clear(bool withChildren)
{
    if (!withChildren) {
        m_particles.clear();
        return;
    }
    Object().ForEachComponentInChildren<ParticleSystem>(true, [](ParticleSystem& p) {
        p.m_particles.clear();
        return true;
    });
}

bool ParticleSystem::IsAlive(bool withChildren) const
{
    if (!withChildren) return m_playing || !m_particles.empty();
    bool alive = false;
    Object().ForEachComponentInChildren<ParticleSystem>(true, [&alive](const ParticleSystem& p) {
        alive = p.m_playing || !p.m_particles.empty();
        // Returning false ends the walk at the first living system; going on would let a later
        // dead one overwrite the answer.
        return !alive;
    });
    return alive;
}

void ParticleSystem::PlaySelf()
{
    // Play on a running system does not restart its cycle; Stop it first for that.
    if (m_playing) return;
    m_playing = true;
    m_time = 0.0f;
    m_emitDebt = 0.0f;
}

void ParticleSystem::StopSelf(ParticleStopBehavior behavior)
{
    m_playing = false;
    m_time = 0.0f;
    m_emitDebt = 0.0f;
    if (behavior == ParticleStopBehavior::StopEmittingAndClear) m_particles.clear();
}

// The top 24 bits fit a float exactly, so the result runs from 0 to just under 1 and never rounds
// up to 1.
float ParticleSystem::Random01() { return static_cast<float>(m_rng.Next() >> 8) * (1.0f / 16777216.0f); }

void ParticleSystem::Emit(int count)
{
    const Transform& t = GetTransform();
    Vec3 origin = t.Position();
    Quat rot = t.Rotation();
    float cosCone = std::cos(Mathf::Clamp(m_coneAngle, 0.0f, 180.0f) * Mathf::Deg2Rad);
    // Room for the most there can be, once, rather than growing as a burst comes in.
    if (count > 0 && m_particles.capacity() < ListRoom()) m_particles.reserve(ListRoom());
    // Particles over the limit are dropped, not queued: with 995 alive and a limit of 1000, a
    // burst of 10 adds 5.
    for (int i = 0; i < count && static_cast<int>(m_particles.size()) < m_maxParticles; ++i) {
        // Uniform over the cone's cap, so wide cones do not crowd the axis.
        float cosTheta = 1.0f - Random01() * (1.0f - cosCone);
        float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
        float phi = Random01() * 2.0f * Mathf::PI;
        Vec3 dir = rot * Vec3{sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
        Particle p;
        p.position = origin;
        p.velocity = dir * m_startSpeed;
        p.lifetime = m_startLifetime;
        p.size = m_startSize;
        p.color = m_startColor;
        m_particles.push_back(p);
    }
}

void ParticleSystem::Simulate(float dt)
{
    if (dt < 0.0f) dt = 0.0f;
    Vec3 gravity = Object().GetScene() ? Object().GetScene()->Settings().gravity * m_gravityModifier : Vec3::Zero();
    // Older particles move before new ones are emitted, so a new one is first seen at its origin
    // with age 0.
    for (Particle& p : m_particles) {
        p.age += dt;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        p.color = Rgba::Lerp(m_startColor, m_endColor, p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f);
    }
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(),
                                     [](const Particle& p) { return p.age >= p.lifetime; }),
                      m_particles.end());

    // A zero duration would never let a cycle advance.
    const float duration = std::max(m_duration, 0.01f);
    float remaining = dt;
    // Splits a long frame at cycle ends: with a duration of 1, m_time at 0.75 and dt 0.5, one step
    // of 0.25 closes the cycle and, when looping, another opens the next.
    while (m_playing && remaining > 0.0f) {
        float step = std::min(remaining, duration - m_time);
        float t0 = m_time;
        float t1 = m_time + step;
        // The start is included and the end is not, so a burst that falls on a step boundary fires
        // once, in the later step.
        for (const ParticleBurst& b : m_bursts)
            if (b.m_time >= t0 && b.m_time < t1) Emit(b.m_count);
        m_emitDebt += std::max(m_emissionRate, 0.0f) * step;
        int n = static_cast<int>(std::floor(m_emitDebt));
        // The fraction carries over: at 10 a second and steps of 0.25 s, the debt of 2.5 emits 2,
        // and the next step's 3.0 emits 3.
        m_emitDebt -= static_cast<float>(n);
        Emit(n);
        m_time = t1;
        remaining -= step;
        if (m_time >= duration) {
            if (m_looping) {
                m_time = 0.0f;
            } else {
                m_playing = false;
                m_time = duration;
            }
        }
    }
}

} // namespace td
