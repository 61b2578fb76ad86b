#include "platform/render/gl/GlProgram.h"

#include <exception>
#include <vector>

#include "platform/resources/AssetFiles.h"

namespace td {

namespace {

GLuint Compile(GLenum kind, const std::string& source, const std::string& name, std::string& error)
{
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> log(static_cast<size_t>(len > 1 ? len : 1));
        glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
        error = name + ": " + log.data();
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GlProgram::~GlProgram()
{
    if (m_program) glDeleteProgram(m_program);
}

bool GlProgram::ReadSources(const std::string& name, std::string& vertexSource, std::string& fragmentSource,
                            std::string& error)
{
    try {
        vertexSource = AssetFiles::ReadOrThrow(SHADER_FOLDER + name + ".vert");
        fragmentSource = AssetFiles::ReadOrThrow(SHADER_FOLDER + name + ".frag");
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool GlProgram::Load(const std::string& name, std::string& error)
{
    std::string vs, fs;
    if (!ReadSources(name, vs, fs, error)) return false;
    return Build(vs, fs, name, error);
}

bool GlProgram::Build(const std::string& vertexSource, const std::string& fragmentSource, const std::string& name,
                      std::string& error)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, name + ".vert", error);
    if (!vs) return false;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, name + ".frag", error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint len = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> log(static_cast<size_t>(len > 1 ? len : 1));
        glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
        error = name + ": link failed: " + log.data();
        glDeleteProgram(p);
        return false;
    }
    if (m_program) glDeleteProgram(m_program);
    m_program = p;
    m_uniforms.clear();
    return true;
}

GLint GlProgram::Uniform(const char* name)
{
    auto it = m_uniforms.find(name);
    if (it != m_uniforms.end()) return it->second;
    GLint loc = glGetUniformLocation(m_program, name);
    m_uniforms.emplace(name, loc);
    return loc;
}

} // namespace td
