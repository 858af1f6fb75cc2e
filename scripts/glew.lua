-- Raw OpenGL for script authors: the system GL library's 1.1 entry points and
-- the GLEW loader's function pointers, read at call time. The pipeline itself
-- uses the host's nivra_gl_ wrappers and never loads this module. The
-- wrappers cache the binds, state and uniform values they set: after changing
-- those here, call C.nivra_gl_state_forget() before the pipeline's next
-- wrapper call.
local ffi = require("ffi")

local windows = ffi.os == "Windows"
local lib = ffi.load(windows and "opengl32" or "GL")
local cc = windows and "__stdcall " or ""

-- OpenGL 1.1, straight from the library.
local gl11 = {
  { "Enable", "void %sglEnable(unsigned cap)" },
  { "Disable", "void %sglDisable(unsigned cap)" },
  { "Clear", "void %sglClear(unsigned mask)" },
  { "ClearColor", "void %sglClearColor(float r, float g, float b, float a)" },
  { "ClearDepth", "void %sglClearDepth(double d)" },
  { "DepthFunc", "void %sglDepthFunc(unsigned func)" },
  { "DepthMask", "void %sglDepthMask(unsigned char flag)" },
  { "ColorMask", "void %sglColorMask(unsigned char r, unsigned char g, unsigned char b, unsigned char a)" },
  { "BlendFunc", "void %sglBlendFunc(unsigned s, unsigned d)" },
  { "Viewport", "void %sglViewport(int x, int y, int w, int h)" },
  { "BindTexture", "void %sglBindTexture(unsigned target, unsigned tex)" },
  { "TexImage2D", "void %sglTexImage2D(unsigned target, int level, int internal, int w, int h, int border, unsigned fmt, unsigned type, const void* data)" },
  { "TexParameteri", "void %sglTexParameteri(unsigned target, unsigned pname, int param)" },
  { "TexParameterfv", "void %sglTexParameterfv(unsigned target, unsigned pname, const float* v)" },
  { "DrawArrays", "void %sglDrawArrays(unsigned mode, int first, int count)" },
  { "DrawElements", "void %sglDrawElements(unsigned mode, int count, unsigned type, const void* indices)" },
  { "GetIntegerv", "void %sglGetIntegerv(unsigned pname, int* data)" },
  { "GenTextures", "void %sglGenTextures(int n, unsigned* tex)" },
  { "DeleteTextures", "void %sglDeleteTextures(int n, const unsigned* tex)" },
  { "Finish", "void %sglFinish(void)" },
  { "ReadPixels", "void %sglReadPixels(int x, int y, int w, int h, unsigned fmt, unsigned type, void* data)" },
  { "DrawBuffer", "void %sglDrawBuffer(unsigned buf)" },
  { "ReadBuffer", "void %sglReadBuffer(unsigned buf)" },
}

-- Later entry points, reached through the loader's exported pointers.
local glew = {
  { "CreateShader", "unsigned (%s*__glewCreateShader)(unsigned type)" },
  { "ShaderSource", "void (%s*__glewShaderSource)(unsigned sh, int n, const char* const* src, const int* len)" },
  { "CompileShader", "void (%s*__glewCompileShader)(unsigned sh)" },
  { "CreateProgram", "unsigned (%s*__glewCreateProgram)(void)" },
  { "AttachShader", "void (%s*__glewAttachShader)(unsigned prog, unsigned sh)" },
  { "LinkProgram", "void (%s*__glewLinkProgram)(unsigned prog)" },
  { "DeleteShader", "void (%s*__glewDeleteShader)(unsigned sh)" },
  { "DeleteProgram", "void (%s*__glewDeleteProgram)(unsigned prog)" },
  { "UseProgram", "void (%s*__glewUseProgram)(unsigned prog)" },
  { "GetShaderiv", "void (%s*__glewGetShaderiv)(unsigned sh, unsigned pname, int* v)" },
  { "GetProgramiv", "void (%s*__glewGetProgramiv)(unsigned prog, unsigned pname, int* v)" },
  { "GetShaderInfoLog", "void (%s*__glewGetShaderInfoLog)(unsigned sh, int cap, int* len, char* log)" },
  { "GetProgramInfoLog", "void (%s*__glewGetProgramInfoLog)(unsigned prog, int cap, int* len, char* log)" },
  { "GetUniformLocation", "int (%s*__glewGetUniformLocation)(unsigned prog, const char* name)" },
  { "Uniform1f", "void (%s*__glewUniform1f)(int loc, float v)" },
  { "Uniform1i", "void (%s*__glewUniform1i)(int loc, int v)" },
  { "Uniform2f", "void (%s*__glewUniform2f)(int loc, float x, float y)" },
  { "Uniform3f", "void (%s*__glewUniform3f)(int loc, float x, float y, float z)" },
  { "Uniform1fv", "void (%s*__glewUniform1fv)(int loc, int count, const float* v)" },
  { "Uniform3fv", "void (%s*__glewUniform3fv)(int loc, int count, const float* v)" },
  { "Uniform4fv", "void (%s*__glewUniform4fv)(int loc, int count, const float* v)" },
  { "UniformMatrix4fv", "void (%s*__glewUniformMatrix4fv)(int loc, int count, unsigned char transpose, const float* m)" },
  { "ActiveTexture", "void (%s*__glewActiveTexture)(unsigned unit)" },
  { "GenerateMipmap", "void (%s*__glewGenerateMipmap)(unsigned target)" },
  { "TexImage2DMultisample", "void (%s*__glewTexImage2DMultisample)(unsigned target, int samples, unsigned internal, int w, int h, unsigned char fixed)" },
  { "GenVertexArrays", "void (%s*__glewGenVertexArrays)(int n, unsigned* vao)" },
  { "DeleteVertexArrays", "void (%s*__glewDeleteVertexArrays)(int n, const unsigned* vao)" },
  { "BindVertexArray", "void (%s*__glewBindVertexArray)(unsigned vao)" },
  { "GenFramebuffers", "void (%s*__glewGenFramebuffers)(int n, unsigned* fbo)" },
  { "DeleteFramebuffers", "void (%s*__glewDeleteFramebuffers)(int n, const unsigned* fbo)" },
  { "BindFramebuffer", "void (%s*__glewBindFramebuffer)(unsigned target, unsigned fbo)" },
  { "FramebufferTexture2D", "void (%s*__glewFramebufferTexture2D)(unsigned target, unsigned attachment, unsigned textarget, unsigned tex, int level)" },
  { "FramebufferRenderbuffer", "void (%s*__glewFramebufferRenderbuffer)(unsigned target, unsigned attachment, unsigned rbtarget, unsigned rb)" },
  { "CheckFramebufferStatus", "unsigned (%s*__glewCheckFramebufferStatus)(unsigned target)" },
  { "BlitFramebuffer", "void (%s*__glewBlitFramebuffer)(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, unsigned mask, unsigned filter)" },
  { "GenRenderbuffers", "void (%s*__glewGenRenderbuffers)(int n, unsigned* rb)" },
  { "DeleteRenderbuffers", "void (%s*__glewDeleteRenderbuffers)(int n, const unsigned* rb)" },
  { "BindRenderbuffer", "void (%s*__glewBindRenderbuffer)(unsigned target, unsigned rb)" },
  { "RenderbufferStorage", "void (%s*__glewRenderbufferStorage)(unsigned target, unsigned fmt, int w, int h)" },
  { "RenderbufferStorageMultisample", "void (%s*__glewRenderbufferStorageMultisample)(unsigned target, int samples, unsigned fmt, int w, int h)" },
  { "GenBuffers", "void (%s*__glewGenBuffers)(int n, unsigned* buf)" },
  { "DeleteBuffers", "void (%s*__glewDeleteBuffers)(int n, const unsigned* buf)" },
  { "BindBuffer", "void (%s*__glewBindBuffer)(unsigned target, unsigned buf)" },
  { "BufferData", "void (%s*__glewBufferData)(unsigned target, int64_t size, const void* data, unsigned usage)" },
  { "VertexAttribPointer", "void (%s*__glewVertexAttribPointer)(unsigned index, int size, unsigned type, unsigned char normalized, int stride, const void* offset)" },
  { "EnableVertexAttribArray", "void (%s*__glewEnableVertexAttribArray)(unsigned index)" },
}

local decls = {}
for _, d in ipairs(gl11) do decls[#decls + 1] = string.format(d[2], cc) .. ";" end
for _, d in ipairs(glew) do decls[#decls + 1] = string.format(d[2], cc) .. ";" end
ffi.cdef(table.concat(decls, "\n"))

local M = { TEXTURE0 = 0x84C0 }
for _, d in ipairs(gl11) do M[d[1]] = lib["gl" .. d[1]] end
for _, d in ipairs(glew) do
  local var = "__glew" .. d[1]
  -- Read the pointer at call time: it works whenever the loader filled it.
  M[d[1]] = function(...) return ffi.C[var](...) end
end
return M
