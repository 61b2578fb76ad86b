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

    GLuint Id() const { return m_program; }
    // Lets go of the program without deleting it (its context is gone).
    void Forget()
    {
        m_program = 0;
        m_uniforms.clear();
    }
    void Use() const { glUseProgram(m_program); }
    // -1 for a uniform the program does not have (GL then ignores the writes).
    GLint Uniform(const char* name);

private:
    GLuint m_program = 0;
    std::unordered_map<std::string, GLint> m_uniforms;
};

} // namespace td
