/*
 * Builds shader programs from source text and fills textures, on desktop OpenGL and WebGL2 alike.
 * linkProgram compiles both stages through compileShader, then links them into a program the
 * caller owns. On failure the driver's log goes into the caller's error string and 0 comes back.
 */
#include "app/window/gl_program.h"

namespace rv::gl {

GLuint compileShader(GLenum kind, const char* src, std::string* error) {
#ifdef RV_GLES
    std::string es = src;
    // The replaced first line is 18 characters long with its newline; a source that begins
    // otherwise is passed on unchanged.
    if (es.rfind("#version 330 core\n", 0) == 0)
        es.replace(0, 18,
                   "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                   "precision highp sampler2DShadow;\n");
    src = es.c_str();
#endif
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    if (error) *error = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
    glDeleteShader(s);
    return 0;
}

GLuint linkProgram(const char* vertex, const char* fragment, std::string* error) {
    GLuint v = compileShader(GL_VERTEX_SHADER, vertex, error);
    if (!v) return 0;
    GLuint f = compileShader(GL_FRAGMENT_SHADER, fragment, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // An attached shader marked for deletion lives on until its program goes, so neither path
    // below has shaders to clean up.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok) return p;
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
    if (error) *error = std::string("shader link: ") + log;
    glDeleteProgram(p);
    return 0;
}

void fillRgbaTexture(int width, int height, const void* rgba) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack settings belong to the whole context, so both are set for tightly packed rows
    // whatever an earlier upload left.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

}  // namespace rv::gl
