/*
 * Builds a GL program from a vertex and a fragment shader in two halves that share the pending
 * ids. Start or Build passes the sources to StartBuild, which issues the GL calls without asking
 * for a result; Finish then reads the link status and, on success, puts the new program in place
 * of the old one. When Finish fails, the earlier program and its uniform locations stay in use.
 */
#include "platform/render/gl/GlProgram.h"

#include <exception>
#include <vector>

#include "platform/resources/AssetFiles.h"

namespace td {

namespace {

std::string InfoLog(GLuint object, bool program)
{
    GLint len = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    // GL counts the closing zero in the length and gives 0 when there is no log; the one zeroed
    // byte then reads as an empty string.
    std::vector<char> log(static_cast<size_t>(len > 1 ? len : 1));
    if (program) glGetProgramInfoLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    else glGetShaderInfoLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

bool Compiled(GLuint shader)
{
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE;
}

GLuint StartCompile(GLenum kind, const std::string& source)
{
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    // GL copies the text during this call, so `source` need not outlive it.
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

} // namespace

GlProgram::~GlProgram()
{
    // After Forget these ids are all 0, so no GL call is made here once the context is gone.
    if (m_pending) glDeleteProgram(m_pending);
    if (m_pendingVs) glDeleteShader(m_pendingVs);
    if (m_pendingFs) glDeleteShader(m_pendingFs);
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

bool GlProgram::Load(const std::string& name, std::string& error) { return Start(name, error) && Finish(error); }

bool GlProgram::Build(const std::string& vertexSource, const std::string& fragmentSource, const std::string& name,
                      std::string& error)
{
    StartBuild(vertexSource, fragmentSource, name);
    return Finish(error);
}

bool GlProgram::Start(const std::string& name, std::string& error)
{
    std::string vs, fs;
    if (!ReadSources(name, vs, fs, error)) return false;
    StartBuild(vs, fs, name);
    return true;
}

void GlProgram::StartBuild(const std::string& vertexSource, const std::string& fragmentSource, const std::string& name)
{
    // A build that was started but not finished is dropped first, or its GL objects would leak.
    if (m_pending) glDeleteProgram(m_pending);
    if (m_pendingVs) glDeleteShader(m_pendingVs);
    if (m_pendingFs) glDeleteShader(m_pendingFs);
    m_pendingName = name;
    m_pendingVs = StartCompile(GL_VERTEX_SHADER, vertexSource);
    m_pendingFs = StartCompile(GL_FRAGMENT_SHADER, fragmentSource);
    // Linking shaders that did not compile fails, and Finish then reports the compiler's log.
    m_pending = glCreateProgram();
    glAttachShader(m_pending, m_pendingVs);
    glAttachShader(m_pending, m_pendingFs);
    glLinkProgram(m_pending);
}

bool GlProgram::Finish(std::string& error)
{
    if (!m_pending) {
        error = "no program is being built";
        return false;
    }
    const GLuint p = m_pending, vs = m_pendingVs, fs = m_pendingFs;
    // Cleared up front, so a second Finish reports that nothing is being built instead of using
    // deleted ids.
    m_pending = m_pendingVs = m_pendingFs = 0;
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        // If both shaders failed, only the vertex log is reported. The logs have to be read before
        // the deletes below.
        if (!Compiled(vs)) error = m_pendingName + ".vert: " + InfoLog(vs, false);
        else if (!Compiled(fs)) error = m_pendingName + ".frag: " + InfoLog(fs, false);
        else error = m_pendingName + ": link failed: " + InfoLog(p, true);
    }
    // A linked program keeps what it needs of its shaders.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (ok != GL_TRUE) {
        glDeleteProgram(p);
        return false;
    }
    if (m_program) glDeleteProgram(m_program);
    m_program = p;
    // Uniform locations belong to one linked program, so those of the old one must go.
    m_uniforms.clear();
    return true;
}

GLint GlProgram::Uniform(const char* name)
{
    auto it = m_uniforms.find(name);
    if (it != m_uniforms.end()) return it->second;
    GLint loc = glGetUniformLocation(m_program, name);
    // A -1 is stored too, so GL is asked only once about a missing uniform.
    m_uniforms.emplace(name, loc);
    return loc;
}

} // namespace td
