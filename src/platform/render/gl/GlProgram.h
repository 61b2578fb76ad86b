#pragma once
// Shader programs built from GLSL ES 3.00 files, with their uniforms looked up once by name.

#include "platform/render/gl/Gl.h"

#include <string>
#include <unordered_map>

namespace td {

class GlProgram {
public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // From Shaders/<name>.vert and Shaders/<name>.frag under the assets root. False with the
    // compiler's or linker's log in `error`.
    bool Load(const std::string& name, std::string& error);
    // The two sources of Load without touching GL. False with the file and the fault in `error`.
    static bool ReadSources(const std::string& name, std::string& vertexSource, std::string& fragmentSource,
                            std::string& error);
    static constexpr const char* SHADER_FOLDER = "Shaders/";
    bool Build(const std::string& vertexSource, const std::string& fragmentSource, const std::string& name,
               std::string& error);

    // Load in two halves, so that several programs can be under way at once: asking for a
    // shader's status waits for its compiler, which a driver may run on threads of its own.
    // Start hands both shaders to the compiler and links them without asking how that went
    // (false only when a source file cannot be read); Finish asks, once, and keeps the program
    // if it linked. A program that is not finished is not to be used.
    bool Start(const std::string& name, std::string& error);
    bool Finish(std::string& error);

    GLuint Id() const { return m_program; }
    // Lets go of the program without deleting it (its context is gone).
    void Forget()
    {
        m_program = m_pending = m_pendingVs = m_pendingFs = 0;
        m_uniforms.clear();
    }
    void Use() const { glUseProgram(m_program); }
    // -1 for a uniform the program does not have (GL then ignores the writes).
    GLint Uniform(const char* name);

private:
    void StartBuild(const std::string& vertexSource, const std::string& fragmentSource, const std::string& name);

    GLuint m_program = 0;
    // Between Start and Finish: the program being linked, its shaders and its name.
    GLuint m_pending = 0, m_pendingVs = 0, m_pendingFs = 0;
    std::string m_pendingName;
    std::unordered_map<std::string, GLint> m_uniforms;
};

} // namespace td
