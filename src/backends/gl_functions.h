// The GL 2.0 entry points of the shader scenes (programs, vertex buffers),
// asked of the back end's own library by name.
//
// Not linked by name: the toolkit's libGL exports the same symbols, and a
// call that reached it would draw nothing (docs/architecture.md, "The link
// order"). The back end's lookup (OSMesaGetProcAddress, eglGetProcAddress)
// can only answer with its own library's functions.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/backend.h"

namespace backends {

struct gl_functions {
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORMMATRIX4FVPROC UniformMatrix4fv;
  PFNGLUNIFORMMATRIX3FVPROC UniformMatrix3fv;
  PFNGLUNIFORM3FVPROC Uniform3fv;
  PFNGLUNIFORM4FVPROC Uniform4fv;
  PFNGLGENBUFFERSPROC GenBuffers;
  PFNGLBINDBUFFERPROC BindBuffer;
  PFNGLBUFFERDATAPROC BufferData;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
};

// The library's lookup: the function of that name, or null.
using gl_lookup = void (*(*)(const char* name))();

// Fills the process's table through lookup. False, with why naming the
// first function missing, when the library lacks one.
bool load_gl_functions(gl_lookup lookup, render::failure& why);

// The process's table, once load_gl_functions() has succeeded.
const gl_functions& gl2();

}  // namespace backends
